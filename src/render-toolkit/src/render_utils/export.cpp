#include "render_toolkit/render_utils/export.hpp"

#include <fmt/format.h>

#include <span>
#include <string>
#include <utility>

#include "gpu_ext/extension/plugin.hpp"
#include "gpu_ext/extension/raw_vulkan.hpp"
#include "render_toolkit/batch_render/linearization.hpp"
#include "velor_app/render/extract_resource.hpp"
#include "velor_gpu/fenced_submissions.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::render_utils::export_ {

namespace {

constexpr std::string_view kCopySet = "render_toolkit::render_utils::export::copy";
constexpr std::string_view kSyncSet = "render_toolkit::render_utils::export::sync";

}  // namespace

void SyncRequest::request(velor_app::Entity entity, uint64_t index) {
    requests.push_back({entity, index});
    pending = true;
    requested_at = std::chrono::steady_clock::now();
}

void SyncChannel::send(std::vector<SyncEntity> list) {
    const std::lock_guard lock(mutex_);
    lists_.push_back(std::move(list));
}

std::vector<std::vector<SyncEntity>> SyncChannel::receive_all() {
    const std::lock_guard lock(mutex_);
    std::vector<std::vector<SyncEntity>> lists(std::make_move_iterator(lists_.begin()),
                                               std::make_move_iterator(lists_.end()));
    lists_.clear();
    return lists;
}

struct ExportCopies::State {
    std::shared_ptr<velor_gpu::Device> device;  // declared first: outlives what is made on it
    velor_gpu::FencedSubmissions copies;

    explicit State(std::shared_ptr<velor_gpu::Device> d) : device(std::move(d)), copies(*device) {}

    // The host's copy of the frame's flat buffer, staged and copied whole into the export.
    void record_copy(std::span<const float> flat, const velor_gpu::ExportBuffer& destination) {
        const VkCommandBuffer commands = copies.recording();
        if (copies.kept() > 0) {
            // Two requests of one buffer: the later copy lands last.
            VkMemoryBarrier ordered{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            ordered.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            ordered.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
                                 &ordered, 0, nullptr, 0, nullptr);
        }
        velor_gpu::Buffer& staging = copies.keep(
            velor_gpu::Buffer(*device, destination.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
        staging.write(0, std::as_bytes(flat));
        const VkBufferCopy region{0, 0, destination.size()};
        vkCmdCopyBuffer(commands, staging.handle(), destination.handle(), 1, &region);
    }
};

namespace {

// The render world's copy state, made on the renderer's device when first needed.
ExportCopies::State* copies(velor_app::World& render) {
    auto* held = render.resource_mut<ExportCopies>();
    if (held != nullptr && held->state) return held->state.get();
    const auto* device = render.resource<gpu_ext::extension::RenderDevice>();
    if (device == nullptr || !device->device) return nullptr;
    auto state = std::make_shared<ExportCopies::State>(device->device);
    render.insert_resource(ExportCopies{state});
    return state.get();
}

}  // namespace

void reset_sync_request(velor_app::SystemContext& c) {
    if (auto* sync = c.world.resource_mut<SyncRequest>()) {
        sync->requests.clear();
        sync->pending = false;
    }
    for (const velor_app::Entity answered : c.world.with<PendingCleanupEntity>()) c.commands.despawn(answered);
}

void main_world_sync_from_render_world(velor_app::SystemContext& c) {
    const auto* sync = c.world.resource<MainWorldSync>();
    if (sync == nullptr || !sync->channel) return;
    for (const auto& list : sync->channel->receive_all()) {
        for (const SyncEntity& s : list) {
            c.commands.insert(s.entity, PendingCleanupEntity{});
            c.commands.trigger(BufferIsReady{s}, s.entity);
        }
    }
}

void copy_to_export(velor_app::SystemContext& c) {
    const auto* exports = c.world.resource<gpu_ext::extension::GpuData>();
    const auto* sync = c.world.resource<SyncRequest>();
    const auto* linearized = c.world.resource<batch_render::linearization::LinearizedOutputs>();
    if (exports == nullptr || sync == nullptr || linearized == nullptr) return;
    if (exports->buffers.empty() || linearized->outputs.empty() || sync->requests.empty()) return;
    ExportCopies::State* state = copies(c.world);
    if (state == nullptr) return;
    for (const SyncEntity& request : sync->requests) {
        const auto flat = linearized->outputs.find(request.index);
        if (request.index >= exports->buffers.size() || flat == linearized->outputs.end()) continue;
        const velor_gpu::ExportBuffer& destination = *exports->buffers[request.index];
        const uint64_t flat_bytes = flat->second.data.size() * sizeof(float);
        if (destination.size() != flat_bytes) {
            velor_utils::fatal(
                fmt::format(fmt::runtime(kExportSizeMismatch), request.index, destination.size(), flat_bytes));
        }
        state->record_copy(flat->second.data, destination);
    }
}

void render_world_sync_to_main_world(velor_app::SystemContext& c) {
    auto* sync = c.world.resource_mut<SyncRequest>();
    const auto* channel = c.world.resource<RenderWorldSync>();
    if (sync == nullptr || !sync->pending || channel == nullptr) return;
    sync->pending = false;
    std::vector<SyncEntity> answers = std::exchange(sync->requests, {});
    ExportCopies::State* state = copies(c.world);
    if (state == nullptr) {
        channel->channel->send(std::move(answers));  // no device: nothing was submitted, nothing to wait for
        return;
    }
    state->copies.submit([channel = channel->channel, answers = std::move(answers)]() mutable {
        channel->send(std::move(answers));
    });
}

void manual_poll(velor_app::SystemContext& c) {
    auto* held = c.world.resource_mut<ExportCopies>();
    if (held != nullptr && held->state) held->state->copies.poll();
}

void add_export_sync(velor_app::App& app) {
    velor_app::SubApp* render = app.render();
    if (render == nullptr) return;
    auto channel = std::make_shared<SyncChannel>();
    app.world().insert_resource(MainWorldSync{channel});
    app.world().init_resource<SyncRequest>();
    render->world().insert_resource(RenderWorldSync{channel});
    velor_app::render::add_resource_extraction<SyncRequest>(app, "render_toolkit::render_utils::export::extract");
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet,
                   "render_toolkit::render_utils::export::reset_sync_request", reset_sync_request);
    app.add_system(velor_app::schedules::kPreUpdate, velor_app::kDefaultSet,
                   "render_toolkit::render_utils::export::main_world_sync_from_render_world",
                   main_world_sync_from_render_world);
    // The copies read the flat buffers the render set's batch pass leaves.
    velor_app::Schedule& schedule = render->schedule(velor_app::schedules::kRender);
    schedule.add_set_after(std::string(kCopySet), velor_app::render_sets::kRender);
    schedule.add_set_after(std::string(kSyncSet), kCopySet);
    render->add_system(velor_app::schedules::kRender, kCopySet, "render_toolkit::render_utils::export::copy_to_export",
                       copy_to_export);
    render->add_system(velor_app::schedules::kRender, kSyncSet,
                       "render_toolkit::render_utils::export::render_world_sync_to_main_world",
                       render_world_sync_to_main_world);
    // Vulkan has no event loop that runs completion callbacks: every app polls its fences.
    render->add_system(velor_app::schedules::kRender, kSyncSet, "render_toolkit::render_utils::export::manual_poll",
                       manual_poll);
}

}  // namespace render_toolkit::render_utils::export_
