/*
 * Mirrors the main world's ShaderStorageBuffer assets into device buffers held by the render world
 * under the same ids. One extract system follows the asset events through a cursor that outlives
 * each run, so an asset without new events costs no upload. Users hold the buffers by shared
 * pointer, and linearization.cpp makes its own through the same shared_buffer.
 */
#include "render_toolkit/app/storage_buffers.hpp"

#include <algorithm>
#include <span>

#include "gpu_ext/extension/raw_vulkan.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/plugin.hpp"

namespace render_toolkit::app {

namespace {

using velor_app::asset::AssetEvent;
using velor_app::asset::Assets;

}  // namespace

std::shared_ptr<velor_gpu::Buffer> shared_buffer(std::shared_ptr<velor_gpu::Device> device, uint64_t size,
                                                 VkBufferUsageFlags usage, bool host_visible) {
    auto* buffer = new velor_gpu::Buffer(*device, size, usage, host_visible);
    // The deleter's copy of the device pointer keeps the device alive until after the buffer is
    // deleted, whoever lets go last.
    return std::shared_ptr<velor_gpu::Buffer>(buffer, [device](velor_gpu::Buffer* b) { delete b; });
}

void add_storage_buffers(velor_app::App& app) {
    velor_app::asset::init_asset<ShaderStorageBuffer>(app);
    velor_app::SubApp* render = app.render();
    if (render == nullptr) return;
    render->world().init_resource<GpuStorageBuffers>();
    // Held by shared pointer so that the read position carries over from one run to the next.
    auto cursor = std::make_shared<velor_app::MessageCursor<AssetEvent<ShaderStorageBuffer>>>();
    render->add_system(
        velor_app::schedules::kExtract, velor_app::kDefaultSet, "render_toolkit::app::prepare_storage_buffers",
        [cursor](velor_app::SystemContext& c) {
            const auto* assets = c.main_world->resource<Assets<ShaderStorageBuffer>>();
            const auto* device = c.world.resource<gpu_ext::extension::RenderDevice>();
            // Leaving before the read keeps the cursor where it was.
            if (assets == nullptr || device == nullptr || !device->device) return;
            auto& prepared = c.world.init_resource<GpuStorageBuffers>();
            cursor->read(assets->events(), [&](const AssetEvent<ShaderStorageBuffer>& event) {
                const ShaderStorageBuffer* asset = assets->get(event.id);
                // The asset may already be gone when an older event for it is read, so a missing
                // asset counts as removed.
                if (event.kind == AssetEvent<ShaderStorageBuffer>::Kind::Removed || asset == nullptr) {
                    prepared.buffers.erase(event.id);
                    return;
                }
                // Vulkan has no empty buffers: an empty asset holds one word.
                const uint64_t size = std::max<uint64_t>(asset->data.size(), 4);
                auto& buffer = prepared.buffers[event.id];
                // New bytes of the same size go into the same buffer, which its users keep.
                if (!buffer || buffer->size() != size) {
                    // Holders of the old pointer keep the old buffer, so they must look the id up
                    // again after a size change.
                    buffer = shared_buffer(device->device, size, kStorageBufferUsage, true);
                }
                if (!asset->data.empty()) buffer->write(0, std::span(asset->data));
            });
        });
}

}  // namespace render_toolkit::app
