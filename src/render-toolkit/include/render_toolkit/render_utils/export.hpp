#pragma once
// Copies of a batch output's flat buffer into its exported GPU buffer on
// request, in the ECS app, on the device (ids converted to floats): from the
// buffer the batch pass wrote (batch_render::linearization). The main world
// asks through SyncRequest (one request entity and an output index each);
// the requests of a frame reach the render world by extraction, are copied
// there after the batch pass in request order (each buffer once a frame),
// and travel back over one channel as a list once all work
// submitted so far is done on the device. A later frame's pre-update marks
// each request entity PendingCleanupEntity and triggers BufferIsReady on it;
// the entity is despawned at the start of the frame after that. A request
// whose index has no buffer is not copied but still answered.
//
// Systems, in frame order: reset_sync_request (main, First),
// main_world_sync_from_render_world (main, PreUpdate), the requests, the
// extraction of SyncRequest, copy_to_export (render, right after the render
// set), render_world_sync_to_main_world and manual_poll (render, after that).

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"

namespace render_toolkit::render_utils::export_ {

inline constexpr std::string_view kExportSizeMismatch = "export buffer {} holds {} bytes but its storage buffer {} bytes";

struct SyncEntity {
    velor_app::Entity entity;  // the main-world request entity
    uint64_t index = 0;        // which output's buffer
    bool operator==(const SyncEntity&) const = default;
};

// Main world, copied into the render world every frame.
struct SyncRequest {
    std::vector<SyncEntity> requests;  // request order
    std::optional<std::chrono::steady_clock::time_point> requested_at;
    bool pending = false;

    void request(velor_app::Entity entity, uint64_t index);
};

// Answered request entities: despawned at the start of the next frame.
struct PendingCleanupEntity {};

// Triggered on a request entity once its copy is done on the device.
struct BufferIsReady {
    SyncEntity sync;
};

// The channel from the render world back to the main world: lists of
// answered requests, any number of senders, one receiver.
class SyncChannel {
public:
    void send(std::vector<SyncEntity> list);
    std::vector<std::vector<SyncEntity>> receive_all();

private:
    std::mutex mutex_;
    std::deque<std::vector<SyncEntity>> lists_;
};

struct MainWorldSync {
    std::shared_ptr<SyncChannel> channel;
};
struct RenderWorldSync {
    std::shared_ptr<SyncChannel> channel;
};

// Render world: the copies recorded this frame and the submissions whose
// completion answers requests (device objects, released with the last share).
struct ExportCopies {
    struct State;
    std::shared_ptr<State> state;
};

void reset_sync_request(velor_app::SystemContext& c);
void main_world_sync_from_render_world(velor_app::SystemContext& c);
// A size mismatch between an export buffer and its storage buffer is fatal:
// both come from the same batch layout.
void copy_to_export(velor_app::SystemContext& c);
void render_world_sync_to_main_world(velor_app::SystemContext& c);
void manual_poll(velor_app::SystemContext& c);

// Creates the channel and the resources and adds the systems above.
void add_export_sync(velor_app::App& app);

}  // namespace render_toolkit::render_utils::export_
