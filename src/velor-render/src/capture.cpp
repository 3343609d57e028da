#include "velor_render/capture.hpp"

#include "velor_log/log.hpp"
#include "velor_render/framework/state.hpp"
#include "velor_render/scene.hpp"

namespace velor_render::capture {
namespace {

using velor_utils::sync::RecvError;

constexpr std::string_view kReceiverGone = "receiving half is closed";

}  // namespace

void CaptureReq::send(CaptureResult result) {
    if (!std::move(sender).send(std::move(result))) {
        velor_log::warn(kCaptureTarget, fmt::runtime(kSendFailed), kReceiverGone);
    }
}
void CaptureReq::fail(std::string text) && { send(CaptureFailure{std::move(text)}); }
void CaptureReq::dyn_image(velor_pbr::RenderedImage image) && { send(std::move(image)); }
void CaptureReq::buffer(uint64_t index) && { send(index); }

CaptureTask::~CaptureTask() { (void)drops_.send(id_); }

Captures::Captures() {
    auto [tx, rx] = velor_utils::sync::channel<uint32_t>();
    drop_sender_ = std::move(tx);
    drop_receiver_ = std::move(rx);
}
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

CaptureTask Captures::req_capture(const CaptureTarget& target) {
    const uint32_t id = next_id_++;
    std::lock_guard lock(tasks_mutex_);
    if (target.kind == CaptureTarget::Kind::SystemCamera && target.camera_index != 0) {
        tasks_.insert_or_assign(id, Done{CaptureFailure{std::string(kSystemIndexOnlyZero)}});
    } else if (!requested_.insert(target).second) {
        tasks_.insert_or_assign(id, Done{CaptureFailure{std::string(kDuplicateCapture)}});
    } else {
        auto [tx, rx] = velor_utils::sync::oneshot<CaptureResult>();
        requests_.emplace_back(target, std::move(tx), id);
        tasks_.insert_or_assign(id, Pending{std::move(rx)});
    }
    return CaptureTask(drop_sender_, id);
}

velor_utils::Result<void> Captures::sync(bool wait) {
    requested_.clear();
    std::lock_guard lock(tasks_mutex_);
    while (auto dropped = drop_receiver_.try_recv()) tasks_.erase(*dropped);
    if (!wait) return {};
    for (auto& [id, state] : tasks_) {
        auto* pending = std::get_if<Pending>(&state);
        if (pending == nullptr) continue;
        auto answer = pending->receiver.recv();
        if (!answer) {
            // The service dropped the request unanswered: the task reads done with the error.
            const std::string text(velor_utils::sync::kRecvClosed);
            velor_log::warn(kCaptureTarget, fmt::runtime(kAnswerLost), id, text);
            state = Done{CaptureFailure{text}};
            return velor_utils::error(text);
        }
        state = Done{std::move(*answer)};
    }
    return {};
}

TakeStatus Captures::try_take(const CaptureTask& task) {
    std::lock_guard lock(tasks_mutex_);
    const auto found = tasks_.find(task.id());
    if (found == tasks_.end()) return {};
    if (auto* pending = std::get_if<Pending>(&found->second)) {
        auto answer = pending->receiver.try_recv();
        if (!answer) {
            if (answer.error() == RecvError::Empty) return {TakeStatus::Kind::Pending, std::nullopt};
            tasks_.erase(found);
            return {};
        }
        tasks_.erase(found);
        return {TakeStatus::Kind::Result, std::move(*answer)};
    }
    if (auto* done = std::get_if<Done>(&found->second)) {
        TakeStatus out{TakeStatus::Kind::Result, std::move(done->result)};
        tasks_.erase(found);
        return out;
    }
    return {};
}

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
    if (!requests.empty()) out.push_back(std::make_unique<SyncCaptures>(std::move(requests)));
}

void SyncCaptures::apply(ServiceWorld& world) {
    if (!requests.empty()) process_capture(world, std::move(requests));
}

void process_capture(ServiceWorld& world, std::vector<CaptureReq> requests) {
    auto& map = world.required<CaptureReqMap>();
    auto& readbacks = world.required<gpu_readback::GpuReadbacks>();
    auto& shots = world.required<PendingScreenshots>();
    const auto* scenes = world.resource<scene::RenderScenes>();
    const auto admit = [&](CaptureReq request) {
        shots.screenshots.push_back({request.target, request.id});
        map.requests.insert_or_assign(request.id, std::move(request));
        ++readbacks.count;
    };
    std::optional<CaptureReq> system;
    for (CaptureReq& request : requests) {
        const CaptureTarget target = request.target;
        switch (target.kind) {
            case CaptureTarget::Kind::SceneCamera: {
                const bool exists = scenes != nullptr && target.world_index < scenes->instances.size() &&
                                    target.camera_index < scenes->instances[target.world_index].cameras.size();
                if (!exists) {
                    std::move(request).fail(fmt::format(fmt::runtime(kNoSceneCamera), target.world_index,
                                                        target.camera_index));
                    break;
                }
                admit(std::move(request));
                break;
            }
            case CaptureTarget::Kind::SystemCamera:
                if (target.camera_index != 0) {
                    std::move(request).fail(std::string(kSystemIndexOnlyZero));
                } else if (system) {
                    std::move(request).fail(std::string(kOneSystemCapture));
                } else {
                    system.emplace(std::move(request));
                }
                break;
            case CaptureTarget::Kind::BatchImage: {
                // One batched camera per model camera, while the service batches its worlds.
                const auto* batch = world.resource<BatchedWorld>();
                if (batch == nullptr || target.camera_index >= batch->cameras) {
                    std::move(request).fail(std::string(kNoBatchImage));
                    break;
                }
                admit(std::move(request));
                break;
            }
            case CaptureTarget::Kind::BatchBuffer: {
                // The camera index is checked against the export when the buffer is answered.
                auto* sync = world.resource<SyncRequest>();
                if (sync == nullptr) {
                    std::move(request).fail(std::string(kNoBatchBuffer));
                    break;
                }
                sync->requests.emplace_back(request.id, target.camera_index);
                map.requests.insert_or_assign(request.id, std::move(request));
                ++readbacks.count;
                break;
            }
        }
    }
    if (system) {
        if (scenes != nullptr && scenes->system_camera) {
            admit(std::move(*system));
        } else {
            std::move(*system).fail(std::string(kNoSystemCamera));
        }
    }
}

namespace {

// The request leaves the map and the read-back count.
CaptureReq take_request(ServiceWorld& world, uint32_t id) {
    auto& map = world.required<CaptureReqMap>();
    auto& readbacks = world.required<gpu_readback::GpuReadbacks>();
    const auto found = map.requests.find(id);
    if (found == map.requests.end()) velor_utils::fatal(kInvalidReqId);
    CaptureReq request = std::move(found->second);
    map.requests.erase(found);
    if (readbacks.count > 0) --readbacks.count;
    return request;
}

}  // namespace

void complete_buffer(ServiceWorld& world, uint32_t id, uint64_t camera, velor_utils::Result<void> written) {
    CaptureReq request = take_request(world, id);
    const auto* status = world.resource<gpu_ext::ExportStatus>();
    if (status == nullptr) return std::move(request).fail(std::string(kExportMissing));
    if (status->state != gpu_ext::ExportStatus::State::Ready) {
        return std::move(request).fail(fmt::format(fmt::runtime(kExportNotAvailable), kExportIsNotReady));
    }
    if (camera >= status->buffers.size()) {
        return std::move(request).fail(
            fmt::format(fmt::runtime(kExportNotAvailable), fmt::format(fmt::runtime(kInvalidIndex), camera)));
    }
    if (!written) return std::move(request).fail(written.error());
    std::move(request).buffer(camera);
}

void complete_screenshot(ServiceWorld& world, uint32_t id, velor_utils::Result<velor_pbr::RenderedImage> image) {
    CaptureReq request = take_request(world, id);
    if (image) {
        std::move(request).dyn_image(std::move(*image));
    } else {
        std::move(request).fail(fmt::format(fmt::runtime(kRenderFailed), image.error()));
    }
}

}  // namespace velor_render::capture
