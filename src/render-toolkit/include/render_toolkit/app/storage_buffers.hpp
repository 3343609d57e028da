#pragma once
// Storage-buffer assets: their bytes in the main world, one device buffer
// each in the render world, host-visible so that the CPU reads what the
// device wrote there. A buffer is made with its asset's bytes when the asset
// is added, takes the new bytes when it changes (made again when its size
// changes) and goes when the asset goes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_app/asset/handle.hpp"
#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"

namespace render_toolkit::app {

// Storage, copy source and copy destination: what every storage buffer here is.
inline constexpr VkBufferUsageFlags kStorageBufferUsage =
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

struct ShaderStorageBuffer {
    std::vector<std::byte> data;
};

using StorageBufferId = velor_app::asset::AssetId<ShaderStorageBuffer>;

// Render world: the prepared buffers, by asset.
struct GpuStorageBuffers {
    std::map<StorageBufferId, std::shared_ptr<velor_gpu::Buffer>> buffers;

    // None while the asset is not yet on the device.
    std::shared_ptr<velor_gpu::Buffer> find(StorageBufferId id) const {
        const auto found = buffers.find(id);
        return found == buffers.end() ? nullptr : found->second;
    }
};

// A device buffer whose last share keeps its device until it goes.
std::shared_ptr<velor_gpu::Buffer> shared_buffer(std::shared_ptr<velor_gpu::Device> device, uint64_t size,
                                                 VkBufferUsageFlags usage, bool host_visible);

// Registers the asset type and its preparation in the extract step (on the
// render world's RenderDevice).
void add_storage_buffers(velor_app::App& app);

}  // namespace render_toolkit::app
