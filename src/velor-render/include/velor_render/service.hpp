#pragma once
// The render service: the service end of the client's channels, run on the
// service's thread until its application ends. RenderDelegate is what the
// service adds to its host application (resources, the request dispatcher,
// the per-frame report, the frame waiter of a headless service);
// HeadlessApp is the host it runs in without a window.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "velor_render/backend.hpp"
#include "velor_render/command.hpp"
#include "velor_render/host.hpp"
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
inline constexpr std::string_view kNoRenderer = "render service has no renderer: {}";
inline constexpr std::string_view kNoWindow = "render service cannot open its window: {}";
inline constexpr std::string_view kWindowTitle = "VelorRender";
inline constexpr std::string_view kNoPanels = "render service window without panels: {}";
inline constexpr float kLeftPanelShare = 0.3f;  // of the window's width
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

// How many worlds the spawn made and the cameras of each.
struct BatchWorldInfo {
    static constexpr std::string_view kTypePath = "velor_render::service::BatchWorldInfo";
    std::optional<uint64_t> expected_world_count;
    std::optional<uint64_t> cameras_per_world;
    bool disabled = false;  // batch rendering off: the spawn made fewer than 2 worlds
};

// Triggered to shut batch rendering down (a spawn of fewer than 2 worlds).
struct ShutDownBatchRenderEvent {};

// The host's counters, for tests and benchmarks.
struct FrameStats {
    static constexpr std::string_view kTypePath = "velor_render::service::FrameStats";
    uint64_t updates = 0;
};

// The window's input of this frame, filled by the windowed host before each update.
struct WindowInput {
    static constexpr std::string_view kTypePath = "velor_render::service::WindowInput";
    input::ButtonRecord keyboard;
    input::ButtonRecord mouse;
    std::optional<input::Ray> mouse_ray;  // a left press that gave a ray
};

// What the service is given besides the client's channels.
struct ServiceConfig {
    // Made on the service's thread; none: the forward renderer.
    std::function<velor_utils::Result<std::unique_ptr<backend::SceneRenderer>>()> renderer;
    uint32_t width = 640;   // the system camera's image
    uint32_t height = 480;
    // Counts the host's frame updates when given (benchmarks).
    std::shared_ptr<std::atomic<uint64_t>> frames;
};

// The service's own host: its world, its renderer and one frame update at a
// time, driven by the frame waiter (headless) or by its window.
class HeadlessApp final : public host::ServiceHost {
public:
    HeadlessApp(std::unique_ptr<backend::SceneRenderer> renderer, uint32_t width, uint32_t height);
    ServiceWorld& world() override { return world_; }
    bool exit_requested() const override { return world_.exit_code().has_value(); }
    void update() override;
    void install(host::ServiceHooks hooks) override { hooks_ = std::move(hooks); }
    // The main camera's view with this frame's gizmos (a windowed host shows it).
    velor_utils::Result<velor_pbr::RenderedImage> render_main(uint32_t width, uint32_t height);
    // The widgets' nodes drawn over a frame of the main camera.
    void draw_widgets(velor_pbr::RenderedImage& frame);
    backend::SceneRenderer& renderer() { return *renderer_; }
    std::shared_ptr<std::atomic<uint64_t>> frames;
    bool batch_enabled = false;   // batch images of the scene cameras
    bool export_enabled = false;  // exported batch buffers of a scene of several worlds with cameras

private:
    backend::DrawState draw_state();
    void build_export();
    void spawn_pending();
    void render_captures();

    ServiceWorld world_;
    host::ServiceHooks hooks_;
    std::unique_ptr<backend::SceneRenderer> renderer_;
    uint32_t width_;
    uint32_t height_;
};

class RenderDelegate {
public:
    RenderDelegate(EventSender events, InitSender init, RequestReceiver requests, const options::AppOptions& options);

    void configure_app(host::ServiceHost& app);
    // Once at start-up: a windowed service configures its profiler panel.
    void setup(ServiceWorld& world);
    // Headless: one call waits up to 4 ms for a request and updates when there is work.
    bool frame_waiter(host::ServiceHost& app);
    void on_update(ServiceWorld& world);
    void on_panic() const;

private:
    void send_init_message(ServiceWorld& world);

    EventSender events_;
    InitSender init_;
    std::optional<RequestReceiver> requests_;
    bool headless_;
    bool diagnostics_;
    bool left_panel_visible_;
    bool init_sent_ = false;
};

// At most one request per frame update.
void dispatch_client_requests(ServiceWorld& world);

// A windowed service: one window showing the main camera, paced by the window and the fps target.
void run_windowed(HeadlessApp& app, const options::AppOptions& options, uint32_t width, uint32_t height);

// Runs the service to its end; the channel ends go with it.
void start_inner(RequestReceiver requests, EventSender events, InitSender init, options::AppOptions options,
                 ServiceConfig config = {});

}  // namespace velor_render::service
