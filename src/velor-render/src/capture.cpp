/*
 * Carries a capture from the client's request to its answer. On the client, Captures records a
 * task, queues a CaptureReq and keeps the receiving end of a oneshot channel; a flush bundles the
 * queue into one SyncCaptures. On the service, process_capture checks each target and either fails
 * the request at once or admits it, and answer_captures or complete_buffer later takes it back and
 * replies. CaptureReqMap and the GpuReadbacks count must move together, so requests enter through
 * admit and leave through take_request.
 */
#include "velor_render/capture.hpp"

#include <fmt/format.h>

#include "dazoduda/scene.hpp"
#include "dazoduda/world_ext.hpp"
#include "gpu_ext/export.hpp"
#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/render_utils/export.hpp"
#include "velor_log/log.hpp"
#include "velor_render/diagnostics.hpp"
#include "velor_render/framework/state.hpp"
#include "velor_utils/format.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/simulator/velorin.hpp"

namespace velor_render::capture {
namespace {

using velor_utils::sync::RecvError;

constexpr std::string_view kReceiverGone = "receiving half is closed";

}  // namespace

// Sending consumes the sender, so a request can be answered once. A closed receiver is normal when
// the client has dropped its task and sync has erased the entry, hence a warning and no error.
void CaptureReq::send(CaptureResult result) {
    if (!std::move(sender).send(std::move(result))) {
        velor_log::warn(kCaptureTarget, fmt::runtime(kSendFailed), kReceiverGone);
    }
}
// The three answers are rvalue-qualified: a caller has to write std::move(request), which shows
// that the request is spent afterwards.
void CaptureReq::fail(std::string text) && { send(CaptureFailure{std::move(text)}); }
void CaptureReq::dyn_image(velor_pbr::RenderedImage image) && { send(std::move(image)); }
void CaptureReq::buffer(uint64_t index) && { send(index); }

// Reports the id over a channel instead of reaching into Captures, so a task may outlive it or die
// on another thread without taking the lock. The entry itself goes at the next sync. The send
// result is ignored because the receiver may already be gone.
CaptureTask::~CaptureTask() { (void)drops_.send(id_); }

// One drop channel serves every task: req_capture passes drop_sender_ to each CaptureTask, and
// sync drains the receiving end.
Captures::Captures() {
    auto [tx, rx] = velor_utils::sync::channel<uint32_t>();
    drop_sender_ = std::move(tx);
    drop_receiver_ = std::move(rx);
}
// tasks_mutex_ is left out, so the new object has a mutex of its own. No lock is taken here or in
// the move assignment, which means that no other thread may be using either object during a move.
Captures::Captures(Captures&& other) noexcept
    : drop_sender_(std::move(other.drop_sender_)),
      requests_(std::move(other.requests_)),
      requested_(std::move(other.requested_)),
      tasks_(std::move(other.tasks_)),
      drop_receiver_(std::move(other.drop_receiver_)),
      next_id_(other.next_id_) {}
Captures& Captures::operator=(Captures&& other) noexcept {
    drop_sender_ = std::move(other.drop_sender_);
    requests_ = std::move(other.requests_);
    requested_ = std::move(other.requested_);
    tasks_ = std::move(other.tasks_);
    drop_receiver_ = std::move(other.drop_receiver_);
    next_id_ = other.next_id_;
    return *this;
}
Captures::~Captures() = default;

// Refused requests get an id and a task as well, stored as Done with a failure. The caller
// therefore reads a refusal through try_take like any other result, and the service never sees the
// request.
CaptureTask Captures::req_capture(const CaptureTarget& target) {
    const uint32_t id = next_id_++;
    std::lock_guard lock(tasks_mutex_);
    // Tested before the insert below, so that a bad index is not remembered in requested_.
    if (target.kind == CaptureTarget::Kind::SystemCamera && target.camera_index != 0) {
        tasks_.insert_or_assign(id, Done{CaptureFailure{std::string(kSystemIndexOnlyZero)}});
    } else if (!requested_.insert(target).second) {
        tasks_.insert_or_assign(id, Done{CaptureFailure{std::string(kDuplicateCapture)}});
    } else {
        auto [tx, rx] = velor_utils::sync::oneshot<CaptureResult>();
        // The oneshot's ends part here: the sender travels with the request, and the receiver
        // stays in tasks_ under the same id.
        requests_.emplace_back(target, std::move(tx), id);
        tasks_.insert_or_assign(id, Pending{std::move(rx)});
    }
    return CaptureTask(drop_sender_, id);
}

// With wait set, call this only after the queued requests have been sent, as RenderApp::sync_inner
// does. The sender of an unsent request still sits in requests_, so waiting for its answer would
// block.
velor_utils::Result<void> Captures::sync(bool wait) {
    // A new round starts here, and targets of the last one may be asked for again.
    requested_.clear();
    std::lock_guard lock(tasks_mutex_);
    while (auto dropped = drop_receiver_.try_recv()) tasks_.erase(*dropped);
    // Entries of dropped tasks are gone by now, so the loop below does not wait for answers that
    // nobody will read.
    if (!wait) return {};
    for (auto& [id, state] : tasks_) {
        auto* pending = std::get_if<Pending>(&state);
        if (pending == nullptr) continue;
        // Blocks with tasks_mutex_ held, so try_take, status and req_capture on other threads wait
        // as well.
        auto answer = pending->receiver.recv();
        if (!answer) {
            // The service dropped the request unanswered: the task reads done with the error.
            const std::string text(velor_utils::sync::kRecvClosed);
            velor_log::warn(kCaptureTarget, fmt::runtime(kAnswerLost), id, text);
            state = Done{CaptureFailure{text}};
            // The first lost answer ends the wait. Tasks further on stay Pending, and a later sync
            // or try_take can still pick up their answers.
            return velor_utils::error(text);
        }
        state = Done{std::move(*answer)};
    }
    return {};
}

// Hands a result out once: delivery erases the entry, and a second call for the same task gets the
// default TakeStatus. A channel that is merely empty keeps its entry, so polling can go on.
TakeStatus Captures::try_take(const CaptureTask& task) {
    std::lock_guard lock(tasks_mutex_);
    const auto found = tasks_.find(task.id());
    if (found == tasks_.end()) return {};
    if (auto* pending = std::get_if<Pending>(&found->second)) {
        auto answer = pending->receiver.try_recv();
        if (!answer) {
            if (answer.error() == RecvError::Empty) return {TakeStatus::Kind::Pending, std::nullopt};
            // Any error but Empty means that no answer can come any more, so the entry is removed.
            tasks_.erase(found);
            return {};
        }
        tasks_.erase(found);
        return {TakeStatus::Kind::Result, std::move(*answer)};
    }
    if (auto* done = std::get_if<Done>(&found->second)) {
        // The result has to be moved out before the erase, which destroys it.
        TakeStatus out{TakeStatus::Kind::Result, std::move(done->result)};
        tasks_.erase(found);
        return out;
    }
    return {};
}

// Peeks without consuming, so an answer reported as Done is still there for try_take. Closed
// covers both an entry that was already taken or erased and a sender that went away without
// answering.
TaskStatus Captures::status(const CaptureTask& task) const {
    std::lock_guard lock(tasks_mutex_);
    const auto found = tasks_.find(task.id());
    if (found == tasks_.end()) return TaskStatus::Closed;
    if (std::holds_alternative<Done>(found->second)) return TaskStatus::Done;
    if (const auto* pending = std::get_if<Pending>(&found->second)) {
        switch (pending->receiver.peek()) {
            case velor_utils::sync::Peek::Value: return TaskStatus::Done;
            case velor_utils::sync::Peek::Disconnected: return TaskStatus::Closed;
            case velor_utils::sync::Peek::Empty: return TaskStatus::Pending;
        }
    }
    return TaskStatus::Closed;
}

void CaptureSyncSystem::flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) {
    auto requests = states.required<Captures>().take_requests();
    // A round without requests adds no command. All requests of a round share one SyncCaptures,
    // which lets process_capture notice a second system camera request among them.
    if (!requests.empty()) out.push_back(std::make_unique<SyncCaptures>(std::move(requests)));
}

void SyncCaptures::apply(ServiceWorld& world) {
    if (!requests.empty()) process_capture(world, std::move(requests));
}

namespace {

// The camera entity of scene camera (world, camera), or why the loaded scene has none.
velor_utils::Result<velor_app::Entity> scene_camera(const ServiceWorld& world, const CaptureTarget& target) {
    const auto* vis = dazoduda::world_ext::get_scene_visualization(world, target.world_index);
    // kNotDrawnCamera takes the place of a missing scene or an index past the list, so the single
    // alive test below covers those cases together with a despawned camera.
    const velor_app::Entity camera = vis != nullptr && target.camera_index < vis->cameras.size()
                                         ? vis->cameras[target.camera_index]
                                         : dazoduda::scene::kNotDrawnCamera;
    if (world.alive(camera)) return camera;
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    const auto* cameras = sim != nullptr && sim->model() != nullptr ? velorin::plugins::camera::cameras(*sim->model())
                                                                    : nullptr;
    // The model knows the camera although no live entity draws it. An orthographic one gets a
    // message with its name, which sets it apart from an index that does not exist.
    if (vis != nullptr && cameras != nullptr && target.camera_index < cameras->cameras.size() &&
        cameras->cameras[target.camera_index].orthographic) {
        const auto& name = cameras->cameras[target.camera_index].name;
        return velor_utils::error(fmt::format(fmt::runtime(kOrthographicSceneCamera), target.world_index,
                                              target.camera_index,
                                              name ? velor_utils::format::quoted(*name) : std::string("(unnamed)")));
    }
    return velor_utils::error(fmt::format(fmt::runtime(kNoSceneCamera), target.world_index, target.camera_index));
}

// The request leaves the map and the read-back count.
CaptureReq take_request(ServiceWorld& world, uint32_t id) {
    auto& map = required<CaptureReqMap>(world);
    auto& readbacks = required<gpu_readback::GpuReadbacks>(world);
    const auto found = map.requests.find(id);
    // An admitted id is taken exactly once. An unknown one means that the bookkeeping is broken,
    // and there is no request left to send a failure to, so this is fatal.
    if (found == map.requests.end()) velor_utils::fatal(kInvalidReqId);
    CaptureReq request = std::move(found->second);
    map.requests.erase(found);
    if (readbacks.count > 0) --readbacks.count;
    return request;
}

// The capture flow's request for the camera's image (a batched camera drawn once for it).
void ask_capture_flow(ServiceWorld& world, velor_app::Entity camera, std::optional<uint64_t> batch_camera) {
    if (batch_camera) world.trigger(render_toolkit::batch_render::event::RenderBatchWorldEvent{*batch_camera});
    world.insert(camera, render_toolkit::app::CaptureImage{});
}

}  // namespace

// Image requests wait in a queue per camera, and buffer requests wait for an event on an entity of
// their own. A request that passes neither way is failed on the spot, so none leaves here without
// an answer or a place in the map.
void process_capture(ServiceWorld& world, std::vector<CaptureReq> requests) {
    auto& map = required<CaptureReqMap>(world);
    auto& readbacks = required<gpu_readback::GpuReadbacks>(world);
    auto& waiting = required<CameraCaptures>(world);
    // Raises the map and the read-back count together; take_request lowers both. The id is copied
    // first because the request is moved away on the next line.
    const auto admit = [&](CaptureReq request) {
        const uint32_t id = request.id;
        map.requests.insert_or_assign(id, std::move(request));
        ++readbacks.count;
        return id;
    };
    const auto capture = [&](velor_app::Entity camera, CaptureReq request, std::optional<uint64_t> batch_camera) {
        auto& queue = waiting.cameras[camera];
        queue.push_back({admit(std::move(request)), batch_camera});
        // Only the head of a camera's queue has a capture running. Three requests for one camera
        // start one capture here, and answer_captures starts the second and third as each earlier
        // one is answered.
        if (queue.size() == 1) ask_capture_flow(world, camera, batch_camera);
    };
    using render_toolkit::batch_render::types::BatchedWorld;
    std::optional<CaptureReq> system;
    for (CaptureReq& request : requests) {
        // Copied because the branches move the request away while still reading its target.
        const CaptureTarget target = request.target;
        switch (target.kind) {
            case CaptureTarget::Kind::SceneCamera: {
                const auto camera = scene_camera(world, target);
                if (!camera) {
                    std::move(request).fail(camera.error());
                    break;
                }
                capture(*camera, std::move(request), std::nullopt);
                break;
            }
            case CaptureTarget::Kind::SystemCamera:
                if (target.camera_index != 0) {
                    std::move(request).fail(std::string(kSystemIndexOnlyZero));
                } else if (system) {
                    // One system camera capture is accepted per command: the first is held in
                    // system until the loop ends, and further ones fail.
                    std::move(request).fail(std::string(kOneSystemCapture));
                } else {
                    system.emplace(std::move(request));
                }
                break;
            case CaptureTarget::Kind::BatchImage: {
                // One batched camera per model camera, while the service batches its worlds.
                const auto* batched = world.resource<BatchedWorld>();
                if (batched == nullptr || target.camera_index >= batched->cameras.size()) {
                    std::move(request).fail(std::string(kNoBatchImage));
                    break;
                }
                capture(batched->cameras[target.camera_index], std::move(request), target.camera_index);
                break;
            }
            case CaptureTarget::Kind::BatchBuffer: {
                // The camera index is checked against the export when the buffer is answered.
                if (!world.has_resource<render_toolkit::render_utils::export_::SyncRequest>()) {
                    std::move(request).fail(std::string(kNoBatchBuffer));
                    break;
                }
                const uint64_t camera = target.camera_index;
                world.trigger(render_toolkit::batch_render::event::RenderBatchWorldEvent{camera});
                // Admitted before the export is asked for, so the id is in the map however early
                // the buffer is ready. Otherwise take_request would end in a fatal error.
                const uint32_t id = admit(std::move(request));
                // A fresh entity serves as the reply address of this one request. The observer is
                // attached before the entity is handed to SyncRequest, so the ready event cannot
                // pass unseen, and it captures id and camera by value because it outlives this
                // call.
                const velor_app::Entity answered = world.spawn();
                world.observe_entity<render_toolkit::render_utils::export_::BufferIsReady>(
                    answered, [id, camera](velor_app::World& w, const auto&, auto) { complete_buffer(w, id, camera); });
                world.resource_mut<render_toolkit::render_utils::export_::SyncRequest>()->request(answered, camera);
                break;
            }
        }
    }
    if (system) {
        if (const auto camera = dazoduda::world_ext::get_system_camera_entity(world)) {
            capture(*camera, std::move(*system), std::nullopt);
        } else {
            std::move(*system).fail(std::string(kNoSystemCamera));
        }
    }
}

// Works in two passes: captured images go to the heads of their camera's queue, then queues of
// cameras that no longer exist are failed.
void answer_captures(ServiceWorld& world) {
    auto& waiting = required<CameraCaptures>(world);
    using render_toolkit::app::ImageCaptured;
    if (const auto* answers = world.resource<velor_app::Messages<ImageCaptured>>()) {
        waiting.answers.read(*answers, [&](const ImageCaptured& answer) {
            const auto found = waiting.cameras.find(answer.camera);
            if (found == waiting.cameras.end()) return;  // a capture someone else asked for
            // An answer names its camera but no request. It belongs to the front entry because
            // each queue has just one capture running.
            CaptureReq request = take_request(world, found->second.front().id);
            found->second.pop_front();
            if (const auto* image = std::get_if<velor_pbr::RenderedImage>(&answer.result)) {
                diagnostics::count_render(world);
                std::move(request).dyn_image(*image);
            } else {
                std::move(request).fail(fmt::format(fmt::runtime(kCaptureFailed),
                                                    std::get<velor_pbr::outputs::CaptureFailure>(answer.result).text()));
            }
            // An empty queue must leave the map: front() above would be invalid on the next answer
            // from that camera, and answer_frame_captures reads an empty map as nothing to do.
            if (found->second.empty()) {
                waiting.cameras.erase(found);
            } else {
                ask_capture_flow(world, answer.camera, found->second.front().batch_camera);
            }
        });
    }
    // A camera despawned before the flow took its request has no answer coming.
    for (auto it = waiting.cameras.begin(); it != waiting.cameras.end();) {
        if (world.alive(it->first)) {
            ++it;
            continue;
        }
        const std::string gone = fmt::format(
            fmt::runtime(kCaptureFailed),
            velor_pbr::outputs::CaptureFailure{velor_pbr::outputs::CaptureError::MissingRenderEntity}.text());
        // Every waiting request was admitted, including those whose capture never started, so each
        // is taken back and told.
        for (const CameraCaptures::Waiting& capture : it->second) take_request(world, capture.id).fail(gone);
        it = waiting.cameras.erase(it);
    }
}

void answer_frame_captures(velor_app::SystemContext& c) {
    if (c.main_world == nullptr || required<CameraCaptures>(*c.main_world).cameras.empty()) return;
    // Captures are delivered to the main world first, because answer_captures reads its messages
    // there.
    render_toolkit::app::deliver_captures_now(c.world, *c.main_world);
    answer_captures(*c.main_world);
}

void complete_buffer(ServiceWorld& world, uint32_t id, uint64_t camera) {
    // Taken before any check, so that each exit below answers the request and the read-back count
    // falls whatever the outcome.
    CaptureReq request = take_request(world, id);
    const auto* announced = world.resource<AnnouncedExport>();
    const auto* outputs = world.resource<render_toolkit::batch_render::types::BatchRenderOutputs>();
    // The announced export belongs to one generation of batch outputs. Announced 3 against a
    // current 4 fails with kBatchRebuilt; when either side is absent, the comparison is skipped.
    if (announced != nullptr && announced->generation && outputs != nullptr &&
        outputs->generation != *announced->generation) {
        return std::move(request).fail(std::string(kBatchRebuilt));
    }
    const auto* status = world.resource<gpu_ext::ExportStatus>();
    if (status == nullptr) return std::move(request).fail(std::string(kExportMissing));
    const gpu_ext::ExportData* ready = status->ready();
    if (ready == nullptr) {
        return std::move(request).fail(fmt::format(
            fmt::runtime(kExportNotAvailable), gpu_ext::ExportError{gpu_ext::ExportError::Kind::ExportIsNotReady}.debug()));
    }
    // With 4 exported buffers, cameras 0 to 3 pass and 4 is answered with InvalidIndex.
    if (camera >= ready->buffers.size()) {
        return std::move(request).fail(fmt::format(
            fmt::runtime(kExportNotAvailable),
            gpu_ext::ExportError{gpu_ext::ExportError::Kind::InvalidIndex, static_cast<size_t>(camera)}.debug()));
    }
    // The answer is the buffer's index; no pixels go through the channel.
    std::move(request).buffer(camera);
}

}  // namespace velor_render::capture
