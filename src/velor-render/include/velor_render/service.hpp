#pragma once
// The render service: the service end of the client's channels, run on the
// service's thread until its application ends. start_inner runs the viewer
// application core (dazoduda::DazodUda) with the render delegate, which adds
// the service's plug-ins, resources and systems (the request dispatcher, the
// capture answers), decides when a headless frame is drawn (the frame
// waiter), answers loads once the core's spawn is done, and reports input,
// the system camera, the init message and metrics to the client every frame.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "dazoduda/app.hpp"
#include "korvane_editor/view/view.hpp"
#include "velor_render/command.hpp"
#include "velor_render/input.hpp"
#include "velor_render/msg.hpp"
#include "velor_render/options.hpp"
#include "velor_utils/sync/channel.hpp"

namespace velor_render::service {

inline constexpr std::string_view kServiceTarget = "velor_render::service";
inline constexpr std::string_view kReceiverTaken = "client request receiver already taken";
inline constexpr std::string_view kQueueMissing = "ClientRequestQueue missing; client requests cannot be dispatched";
inline constexpr std::string_view kInitSendFailed = "Failed to send init message to sync export data";
inline constexpr std::string_view kPanicked = "Render thread panicked";
inline constexpr std::string_view kSystemCameraMoved = "SystemCamera transform changed, sending to client";
inline constexpr std::string_view kProfilerFailed = "Failed to run setup_profiler";
inline constexpr std::string_view kWindowTitle = "VelorRender";
inline constexpr std::string_view kExportUnreadable = "export buffers unreadable";
inline constexpr int kExitCode = 130;
inline constexpr auto kRequestWait = std::chrono::milliseconds(4);
inline constexpr auto kLoadBusyFor = std::chrono::seconds(30);
inline constexpr uint32_t kMaxExtraUpdates = 256;

using RequestReceiver = velor_utils::sync::Receiver<msg::ClientRequest>;
using EventSender = velor_utils::sync::Sender<command::ServiceEventBox>;
using InitSender = velor_utils::sync::Sender<msg::InitMessage>;

struct PendingLoads {
    static constexpr std::string_view kTypePath = "velor_render::service::PendingLoads";
    uint64_t count = 0;
    std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now();
};

struct ClientRequestQueue {
    static constexpr std::string_view kTypePath = "velor_render::dispacher::ClientRequestQueue";
    RequestReceiver receiver;
    std::deque<msg::ClientRequest> pending;
};

// The service's frame updates, for tests and benchmarks.
struct FrameStats {
    static constexpr std::string_view kTypePath = "velor_render::service::FrameStats";
    uint64_t updates = 0;
};

// What the service is given besides the client's channels.
struct ServiceConfig {
    uint32_t width = 640;  // a headless system camera's image, when the model gives it none
    uint32_t height = 480;
    uint32_t msaa = 1;  // samples a pixel of every camera's image, set at each spawn
    // Counts the service's frame updates when given (benchmarks).
    std::shared_ptr<std::atomic<uint64_t>> frames;
};

class RenderDelegate final : public dazoduda::app::AppDelegate {
public:
    RenderDelegate(EventSender events, InitSender init, RequestReceiver requests, const options::AppOptions& options,
                   ServiceConfig config = {});

    void config_app(velor_app::App& app) override;
    // Headless: one call waits up to 4 ms for a request and updates when there is work.
    std::optional<FrameWaiter> frame_waiter() override;
    // Once at start-up: a windowed service configures its profiler panel.
    void setup(velor_app::World& world) override;
    void on_scene_spawned(dazoduda::app::SceneSpawnedContext& context) override;
    void on_update(velor_app::World& world) override;
    void on_panic(velor_app::World& world) override;

private:
    void send_init_message(velor_app::World& world);
    void report_system_camera(velor_app::World& world);
    void report_input(velor_app::World& world);

    EventSender events_;
    InitSender init_;
    std::optional<RequestReceiver> requests_;
    bool headless_;
    bool diagnostics_;
    bool export_enabled_;
    bool init_sent_ = false;
    ServiceConfig config_;
    std::optional<std::array<float, 7>> reported_pose_;  // the system camera's pose last sent
};

// The frame waiter's call: see the delegate.
bool wait_for_frame(velor_app::App& app);

// At most one request per frame update.
void dispatch_client_requests(velor_app::World& world);

// The render window's default workspace: the Scenes and Gizmos views in a
// left column (shown as asked), the 3D viewport on the right; the two views'
// ids go to `left` when given.
korvane_editor::view::ViewerLayout default_layout(bool left_panel_visible,
                                                  std::vector<korvane_editor::view::ViewId>* left = nullptr);

// The viewer core's settings for this service.
dazoduda::app::AppSettings app_settings(const options::AppOptions& options);

// The service's application, assembled and not yet run (tests drive it by hand).
std::unique_ptr<velor_app::App> build_app(RequestReceiver requests, EventSender events, InitSender init,
                                          const options::AppOptions& options, ServiceConfig config = {});

// Runs the service to its end; the channel ends go with it.
void start_inner(RequestReceiver requests, EventSender events, InitSender init, options::AppOptions options,
                 ServiceConfig config = {});

}  // namespace velor_render::service
