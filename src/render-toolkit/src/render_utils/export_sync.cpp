/*
 * Runs the export round trip as a plain object, with the caller taking the place of the app's
 * schedules. In a frame the caller resets, collects finished answers, adds requests, extracts
 * them, records the copies, submits them and polls. State keeps a main side and a render side,
 * joined by a locked queue of answered lists. A request is reported ready after the submission
 * made for it has completed.
 */
#include "render_toolkit/render_utils/export_sync.hpp"

#include <fmt/format.h>

#include <deque>
#include <mutex>
#include <utility>

#include "velor_gpu/fenced_submissions.hpp"
#include "velor_pbr/outputs/export_copy.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::render_utils {

std::vector<velor_gpu::ExportBufferDescriptor> export_descriptors(
    std::span<const velor_pbr::outputs::BatchOutputLayout> outputs, uint32_t world_count) {
    std::vector<velor_gpu::ExportBufferDescriptor> descriptors;
    descriptors.reserve(outputs.size());
    for (const auto& layout : outputs) {
        // One descriptor per output, at the same index. Tiles are square, so tile_size fills both
        // dimensions: 8 worlds of 64-pixel tiles with 3 channels give 8, 64, 64, 3 after the byte
        // size.
        descriptors.push_back({layout.bytes(), world_count, layout.tile_size, layout.tile_size, layout.channels});
    }
    return descriptors;
}

struct ExportSync::State {
    std::unique_ptr<velor_pbr::outputs::ExportCopier> copier;
    velor_gpu::FencedSubmissions copies;  // after the copier: each submission's recording resets it

    // Main side.
    struct Requests {
        std::vector<SyncEntity> requests;
        bool pending = false;
    } main;
    std::vector<uint64_t> answered;  // removed at the start of the next frame

    // The channel back to the main side: lists of answered requests.
    std::mutex channel_mutex;
    std::deque<std::vector<SyncEntity>> channel;

    // Render side: this frame's copy of the requests.
    Requests render;

    State(velor_gpu::Device& device, std::unique_ptr<velor_pbr::outputs::ExportCopier> c)
        : copier(std::move(c)), copies(device, [this] { copier->begin(); }) {}
};

ExportSync::ExportSync(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExportSync::~ExportSync() = default;

velor_utils::Result<std::unique_ptr<ExportSync>> ExportSync::create(velor_gpu::Device& device) {
    auto copier = velor_pbr::outputs::ExportCopier::create(device);
    // A copier that cannot be made is returned to the caller as an error, before any State exists.
    if (!copier) return velor_utils::error(copier.error());
    return std::unique_ptr<ExportSync>(new ExportSync(std::make_unique<State>(device, std::move(*copier))));
}

void ExportSync::request(uint64_t entity, uint64_t index) {
    state_->main.requests.push_back({entity, index});
    state_->main.pending = true;
}

bool ExportSync::pending() const { return state_->main.pending; }

// Drops last frame's requests and hands over the entities answered since the previous reset. The
// exchange empties that list, so an entity is not handed over again for the same answer.
std::vector<uint64_t> ExportSync::reset_sync_request() {
    state_->main = {};
    return std::exchange(state_->answered, {});
}

std::vector<SyncEntity> ExportSync::main_world_sync_from_render_world() {
    std::deque<std::vector<SyncEntity>> lists;
    {
        const std::lock_guard lock(state_->channel_mutex);
        // Swapping keeps the lock short: completion callbacks can queue new lists while these are
        // being walked.
        lists.swap(state_->channel);
    }
    std::vector<SyncEntity> ready;
    for (const auto& list : lists) {
        for (const SyncEntity& s : list) {
            state_->answered.push_back(s.entity);
            ready.push_back(s);
        }
    }
    return ready;
}

// A copy, so the main side keeps its requests until the reset. Extracting twice without a reset
// between would copy and answer them twice.
void ExportSync::extract() { state_->render = state_->main; }

void ExportSync::copy_to_export(std::span<const StorageOutput> storage,
                                std::span<const velor_gpu::ExportBuffer* const> exports) {
    State& s = *state_;
    if (storage.empty() || exports.empty() || s.render.requests.empty()) return;
    uint32_t conversions = 0;
    for (const SyncEntity& request : s.render.requests) {
        // A request outside either list is not copied, yet it stays in the list and is answered
        // with the others.
        if (request.index >= storage.size() || request.index >= exports.size()) continue;
        const StorageOutput& source = storage[request.index];
        const velor_gpu::ExportBuffer& destination = *exports[request.index];
        if (source.buffer->size() != destination.size()) {
            velor_utils::fatal(fmt::format(fmt::runtime(kExportSizeMismatch), request.index, destination.size(),
                                           source.buffer->size()));
        }
        // Id copies alone count towards the limit, and repeated requests of one buffer count each
        // time. With a limit of N, the id request after the Nth is fatal, while plain copies can
        // go on.
        if (source.ids && ++conversions > velor_pbr::outputs::ExportCopier::kMaxCopiesPerSubmission) {
            velor_utils::fatal(fmt::format(fmt::runtime(kTooManyIdConversions),
                                           velor_pbr::outputs::ExportCopier::kMaxCopiesPerSubmission));
        }
        s.copier->record(s.copies.recording(), source.buffer->handle(), destination.handle(), destination.size(),
                         source.ids);
    }
}

void ExportSync::render_world_sync_to_main_world() {
    State& s = *state_;
    // Without a new request there is no submission; clearing the flag stops a second call from
    // sending an empty answer.
    if (!s.render.pending) return;
    s.render.pending = false;
    // The copies, when any, ride in this submission.
    s.copies.submit([&s, answers = std::exchange(s.render.requests, {})]() mutable {
        const std::lock_guard lock(s.channel_mutex);
        s.channel.push_back(std::move(answers));
    });
}

// Completion callbacks run from here, so without regular calls main_world_sync_from_render_world
// would have nothing to return.
void ExportSync::manual_poll() { state_->copies.poll(); }

}  // namespace render_toolkit::render_utils
