/*
 * Copies batch output buffers into exported buffers on request and tells the requesting entities
 * when the copies are done. A request is stored in the main world's SyncRequest, extracted to the
 * render world, recorded by copy_to_export and submitted by render_world_sync_to_main_world.
 * Polling the fences runs the completion callback, which sends the answered list through a
 * SyncChannel that both worlds share. The main world then triggers BufferIsReady on each entity,
 * and the reset at the start of the following frame despawns it.
 */
#include "render_toolkit/render_utils/export.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "gpu_ext/extension/plugin.hpp"
#include "gpu_ext/extension/raw_vulkan.hpp"
#include "render_toolkit/batch_render/linearization.hpp"
#include "velor_app/render/extract_resource.hpp"
#include "velor_gpu/fenced_submissions.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/outputs/export_copy.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::render_utils::export_ {

namespace {

constexpr std::string_view kCopySet = "render_toolkit::render_utils::export::copy";
constexpr std::string_view kSyncSet = "render_toolkit::render_utils::export::sync";

}  // namespace

// The flag, not the list, tells the render side that an answer is owed. Repeated requests are
// kept, and each gets its own answer.
void SyncRequest::request(velor_app::Entity entity, uint64_t index) {
    requests.push_back({entity, index});
    pending = true;
    requested_at = std::chrono::steady_clock::now();
}

// The lock lets one world send while the other receives.
void SyncChannel::send(std::vector<SyncEntity> list) {
    const std::lock_guard lock(mutex_);
    lists_.push_back(std::move(list));
}

std::vector<std::vector<SyncEntity>> SyncChannel::receive_all() {
    const std::lock_guard lock(mutex_);
    std::vector<std::vector<SyncEntity>> lists(std::make_move_iterator(lists_.begin()),
                                               std::make_move_iterator(lists_.end()));
    // Moving the lists out leaves emptied vectors behind in the queue; without this they would be
    // delivered again as empty lists.
    lists_.clear();
    return lists;
}

struct ExportCopies::State {
    std::shared_ptr<velor_gpu::Device> device;  // declared first: outlives what is made on it
    std::unique_ptr<velor_pbr::outputs::ExportCopier> copier;
    velor_gpu::FencedSubmissions copies;  // after the copier: each submission's recording resets it

    // Members initialise in declaration order, so the submissions take the device from the member:
    // parameter d has already been moved from. The callback captures this, so a State must stay at
    // one address, which the shared pointer around it provides.
    State(std::shared_ptr<velor_gpu::Device> d, std::unique_ptr<velor_pbr::outputs::ExportCopier> c)
        : device(std::move(d)), copier(std::move(c)), copies(*device, [this] { copier->begin(); }) {}
};

namespace {

// The render world's copy state, made on the renderer's device when first needed.
ExportCopies::State* copies(velor_app::World& render) {
    // Returns null while the render world has no device, and tries again on the next call. The raw
    // pointer stays valid as long as the ExportCopies resource holds the state.
    auto* held = render.resource_mut<ExportCopies>();
    if (held != nullptr && held->state) return held->state.get();
    const auto* device = render.resource<gpu_ext::extension::RenderDevice>();
    if (device == nullptr || !device->device) return nullptr;
    auto copier = velor_pbr::outputs::ExportCopier::create(*device->device);
    if (!copier) velor_utils::fatal(copier.error());  // the embedded shader is part of the program
    auto state = std::make_shared<ExportCopies::State>(device->device, std::move(*copier));
    render.insert_resource(ExportCopies{state});
    return state.get();
}

bool holds_ids(batch_render::types::BatchOutputMode mode) {
    using batch_render::types::BatchOutputMode;
    return mode == BatchOutputMode::Segmentation || mode == BatchOutputMode::IdColor;
}

}  // namespace

void reset_sync_request(velor_app::SystemContext& c) {
    // Requests last one frame in the main world. Left in place, they would be extracted, copied
    // and answered again in the next one.
    if (auto* sync = c.world.resource_mut<SyncRequest>()) {
        sync->requests.clear();
        sync->pending = false;
    }
    // Entities tagged in the last PreUpdate are removed here, which gives the rest of that frame
    // time to handle BufferIsReady.
    for (const velor_app::Entity answered : c.world.with<PendingCleanupEntity>()) c.commands.despawn(answered);
}

void main_world_sync_from_render_world(velor_app::SystemContext& c) {
    const auto* sync = c.world.resource<MainWorldSync>();
    if (sync == nullptr || !sync->channel) return;
    // Several lists can be waiting when more than one submission finished since the last frame;
    // they are handled in the order they were sent.
    for (const auto& list : sync->channel->receive_all()) {
        for (const SyncEntity& s : list) {
            c.commands.insert(s.entity, PendingCleanupEntity{});
            c.commands.trigger(BufferIsReady{s}, s.entity);
        }
    }
}

// Records the copies without submitting them. Returning early, or skipping an index, does not
// cancel a request: the sync step still answers it.
void copy_to_export(velor_app::SystemContext& c) {
    namespace linearization = batch_render::linearization;
    const auto* exports = c.world.resource<gpu_ext::extension::GpuData>();
    const auto* sync = c.world.resource<SyncRequest>();
    const auto* storage = c.world.resource<linearization::ComputeStorageBuffer>();
    const auto* inputs = c.world.resource<linearization::LinearizationInputs>();
    if (exports == nullptr || sync == nullptr || storage == nullptr || inputs == nullptr) return;
    if (exports->buffers.empty() || storage->buffers.empty() || sync->requests.empty()) return;
    ExportCopies::State* state = copies(c.world);
    if (state == nullptr) return;
    // Requests of one buffer in one frame copy the same values: once is enough.
    std::vector<bool> copied(storage->buffers.size(), false);
    for (const SyncEntity& request : sync->requests) {
        // An index must exist in both lists. This check also keeps the lookup in copied within
        // bounds, since that vector has one flag per storage buffer.
        if (request.index >= exports->buffers.size() || request.index >= storage->buffers.size()) continue;
        if (copied[request.index]) continue;
        copied[request.index] = true;
        const velor_gpu::ExportBuffer& destination = *exports->buffers[request.index];
        const uint64_t bytes = storage->buffers[request.index].size;
        // One byte count drives the copy on both sides, so differing sizes end the program instead
        // of copying part of a buffer.
        if (destination.size() != bytes) {
            velor_utils::fatal(
                fmt::format(fmt::runtime(kExportSizeMismatch), request.index, destination.size(), bytes));
        }
        // From the buffer the frame was written into: the read-back buffer while CpuReadBack is on.
        const auto* written = linearization::linearization_compute(c.world, request.index);
        const velor_gpu::Buffer& source =
            written != nullptr ? *written->buffer : *storage->buffers[request.index].buffer;
        // Ids are u32 on the device; an export describes float32 elements.
        const bool ids = request.index < inputs->images.size() && holds_ids(inputs->images[request.index].mode);
        state->copier->record(state->copies.recording(), source.handle(), destination.handle(), bytes, ids);
    }
}

void render_world_sync_to_main_world(velor_app::SystemContext& c) {
    auto* sync = c.world.resource_mut<SyncRequest>();
    const auto* channel = c.world.resource<RenderWorldSync>();
    if (sync == nullptr || !sync->pending || channel == nullptr) return;
    sync->pending = false;
    // Takes the list and leaves an empty one, so the same requests cannot be answered twice from
    // this copy.
    std::vector<SyncEntity> answers = std::exchange(sync->requests, {});
    ExportCopies::State* state = copies(c.world);
    if (state == nullptr) {
        channel->channel->send(std::move(answers));  // no device: nothing was submitted, nothing to wait for
        return;
    }
    // The closure owns the answers and a share of the channel, so it needs nothing from the world
    // when it finally runs. Sending before completion would announce buffers whose copies are
    // still in flight.
    state->copies.submit([channel = channel->channel, answers = std::move(answers)]() mutable {
        channel->send(std::move(answers));
    });
}

// Runs each frame, with or without new requests, because copies from earlier frames may have
// finished since. Before the first copy state exists there is nothing to poll.
void manual_poll(velor_app::SystemContext& c) {
    auto* held = c.world.resource_mut<ExportCopies>();
    if (held != nullptr && held->state) held->state->copies.poll();
}

void add_export_sync(velor_app::App& app) {
    velor_app::SubApp* render = app.render();
    // Without a render sub-app no resources or systems are added, so requests have no SyncRequest
    // to go into from here.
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
    // The order is render, copy, sync. If sync came before copy, the answers would go out with a
    // submission that lacks their copies.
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
