#pragma once
// Captures: the client asks for one image of a camera and gets a task at
// once; the request travels in the next sync frame; the service has the
// camera drawn in that frame (or copies the batch buffer) and answers over a
// one-shot channel of that request alone.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "render_toolkit/app/image_capture.hpp"
#include "velor_app/ecs/messages.hpp"
#include "velor_app/ecs/schedule.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"
#include "velor_utils/sync/channel.hpp"

namespace velor_render::capture {

inline constexpr std::string_view kCaptureTarget = "velor_render::capture";
inline constexpr std::string_view kSystemIndexOnlyZero = "System camera capture only supports camera_index 0";
inline constexpr std::string_view kDuplicateCapture = "Duplicate capture request for the same camera in the same frame";
inline constexpr std::string_view kOneSystemCapture = "Only one system camera capture request is allowed per frame";
inline constexpr std::string_view kNoSystemCamera = "System camera is not available or is not unique";
inline constexpr std::string_view kNoBatchImage = "Res<BatchRenderOutputs> is not available, can not capture batch image";
inline constexpr std::string_view kNoBatchBuffer = "Res<SyncRequest> is not available, can not capture batch buffer";
inline constexpr std::string_view kNoSceneCamera = "Scene camera ({}, {}) is not in the loaded scene";
inline constexpr std::string_view kOrthographicSceneCamera =
    "Scene camera ({}, {}) {} is orthographic: orthographic scene cameras are not drawn";
inline constexpr std::string_view kRenderFailed = "Failed to convert screenshot to dynamic image: {}";
inline constexpr std::string_view kSendFailed = "Failed to send capture result: {}";
inline constexpr std::string_view kAnswerLost = "capture {} lost its answer: {}";
inline constexpr std::string_view kInvalidReqId = "invalid req_id";
inline constexpr std::string_view kExportMissing = "Batch capture is not available because export data is missing";
inline constexpr std::string_view kExportNotAvailable = "Export data is not available:{}";
inline constexpr std::string_view kCaptureFailed = "Failed to capture image: {}";
inline constexpr std::string_view kBatchRebuilt =
    "The batch was rebuilt (launched again) after its exported buffers were handed to this app: its captures go "
    "to new buffers, and a render app is handed export buffers once; launch the model in a new render app to "
    "capture it";

struct CaptureTarget {
    enum class Kind : uint8_t { SceneCamera = 0, SystemCamera = 1, BatchImage = 2, BatchBuffer = 3 };
    Kind kind = Kind::SystemCamera;
    uint64_t world_index = 0;  // scene cameras only
    uint64_t camera_index = 0;

    static CaptureTarget scene(uint64_t world, uint64_t camera) { return {Kind::SceneCamera, world, camera}; }
    static CaptureTarget system(uint64_t camera) { return {Kind::SystemCamera, 0, camera}; }
    static CaptureTarget batch_image(uint64_t camera) { return {Kind::BatchImage, 0, camera}; }
    static CaptureTarget batch_buffer(uint64_t camera) { return {Kind::BatchBuffer, 0, camera}; }
    bool operator==(const CaptureTarget& o) const {
        return kind == o.kind && camera_index == o.camera_index &&
               (kind != Kind::SceneCamera || world_index == o.world_index);
    }
};
struct CaptureTargetHash {
    size_t operator()(const CaptureTarget& t) const {
        const uint64_t world = t.kind == CaptureTarget::Kind::SceneCamera ? t.world_index : 0;
        return std::hash<uint64_t>()((static_cast<uint64_t>(t.kind) << 60) ^ (world * 0x9E3779B97F4A7C15ull) ^
                                     t.camera_index);
    }
};

struct CaptureFailure {
    std::string message;
};
using CaptureResult = std::variant<velor_pbr::RenderedImage, uint64_t, CaptureFailure>;

// One request in flight; consumed by its answer.
class CaptureReq {
public:
    CaptureReq(CaptureTarget t, velor_utils::sync::OneshotSender<CaptureResult> s, uint32_t i)
        : target(t), sender(std::move(s)), id(i) {}
    void fail(std::string text) &&;
    void dyn_image(velor_pbr::RenderedImage image) &&;
    void buffer(uint64_t index) &&;

    CaptureTarget target;
    velor_utils::sync::OneshotSender<CaptureResult> sender;
    uint32_t id;

private:
    void send(CaptureResult result);
};

struct Pending {
    velor_utils::sync::Receiver<CaptureResult> receiver;
};
struct Done {
    CaptureResult result;
};
struct Closed {};
using TaskState = std::variant<Pending, Done, Closed>;

// The caller's handle; destroying it tells the client to forget the task.
class CaptureTask {
public:
    CaptureTask(velor_utils::sync::Sender<uint32_t> drops, uint32_t id) : drops_(std::move(drops)), id_(id) {}
    CaptureTask(CaptureTask&&) noexcept = default;
    CaptureTask& operator=(CaptureTask&&) noexcept = default;
    ~CaptureTask();
    uint32_t id() const { return id_; }

private:
    velor_utils::sync::Sender<uint32_t> drops_;
    uint32_t id_;
};

enum class TaskStatus { Pending, Done, Closed };
struct TakeStatus {
    enum class Kind { Result, Pending, Closed };
    Kind kind = Kind::Closed;
    std::optional<CaptureResult> result;
};

class Captures {
public:
    static constexpr std::string_view kTypePath = "velor_render::capture::Captures";
    Captures();
    Captures(Captures&&) noexcept;
    Captures& operator=(Captures&&) noexcept;
    ~Captures();

    CaptureTask req_capture(const CaptureTarget& target);
    // Waits for every pending task when wait is set; "receiving on a closed
    // channel" when one lost its sender (that task then reads done with the error).
    velor_utils::Result<void> sync(bool wait);
    TakeStatus try_take(const CaptureTask& task);
    TaskStatus status(const CaptureTask& task) const;
    std::vector<CaptureReq> take_requests() { return std::move(requests_); }
    // Where the id counter stands (its wrap-around is a case worth trying).
    void set_next_id(uint32_t id) { next_id_ = id; }

private:
    velor_utils::sync::Sender<uint32_t> drop_sender_;
    std::vector<CaptureReq> requests_;
    std::unordered_set<CaptureTarget, CaptureTargetHash> requested_;
    mutable std::mutex tasks_mutex_;
    std::unordered_map<uint32_t, TaskState> tasks_;
    velor_utils::sync::Receiver<uint32_t> drop_receiver_;
    uint32_t next_id_ = 0;
};

class CaptureSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::capture::CaptureSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) override;
};

class SyncCaptures final : public command::SyncCommand {
public:
    explicit SyncCaptures(std::vector<CaptureReq> r) : requests(std::move(r)) {}
    void apply(ServiceWorld& world) override;
    std::vector<CaptureReq> requests;
};

// Service: requests whose read-back is under way, by client id.
struct CaptureReqMap {
    static constexpr std::string_view kTypePath = "velor_render::capture::CaptureReqMap";
    std::unordered_map<uint32_t, CaptureReq> requests;
};

// Service: the captures waiting for each camera's image, oldest first.
// The camera carries one request of the render plug-in's capture flow (a
// CaptureImage) for the first; the next is asked when its answer comes, so
// every answer finds its capture.
struct CameraCaptures {
    static constexpr std::string_view kTypePath = "velor_render::capture::CameraCaptures";
    struct Waiting {
        uint32_t id = 0;
        std::optional<uint64_t> batch_camera;  // a batched camera, drawn once for this capture
    };
    std::unordered_map<velor_app::Entity, std::deque<Waiting>> cameras;
    velor_app::MessageCursor<render_toolkit::app::ImageCaptured> answers;
    // Whether a capture waits for that camera's image (it draws meanwhile).
    bool wants(velor_app::Entity camera) const { return cameras.count(camera) != 0; }
};

// Service: the batch build whose exported buffers the init message handed the client (the
// BatchRenderOutputs generation then); a later build exports new buffers the client never learns of.
struct AnnouncedExport {
    static constexpr std::string_view kTypePath = "velor_render::capture::AnnouncedExport";
    std::optional<uint64_t> generation;
};

void process_capture(ServiceWorld& world, std::vector<CaptureReq> requests);
// Main world, once the capture flow's answers are written: each answers its
// capture with the image (the depth or ids of a depth or segmentation camera
// beside it) or with the flow's failure; a camera gone meanwhile fails its
// captures.
void answer_captures(ServiceWorld& world);
// Render world, after the frame is drawn: while captures wait, the device's
// work is waited for and the flow's answers delivered, so the frame that
// draws a capture answers it.
void answer_frame_captures(velor_app::SystemContext& c);
// Export buffer `camera` of request id is written: the answer goes out and the count drops. A batch
// rebuilt since its buffers were announced fails the capture, as the client's buffers are stale.
void complete_buffer(ServiceWorld& world, uint32_t id, uint64_t camera);

}  // namespace velor_render::capture

namespace velor_render::gpu_readback {
// Read-backs in flight; the frame waiter keeps the service updating while not 0.
struct GpuReadbacks {
    static constexpr std::string_view kTypePath = "velor_render::gpu_readback::GpuReadbacks";
    uint64_t count = 0;
};
}  // namespace velor_render::gpu_readback
