/*
 * Runs the render app for a client, turning requests from a channel into world changes and sending
 * events and one init message back. build_app hands the channel ends to a RenderDelegate, whose
 * config_app moves the receiver into the ClientRequestQueue resource. wait_for_frame may take a
 * request from that receiver first; it parks it in the queue's pending list, which
 * dispatch_client_requests empties before it reads the channel. ExportWait links scene spawning,
 * the init message and the frame waiter, so a headless app keeps updating while its client waits
 * for buffers.
 */
#include "velor_render/service.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <unordered_set>

#include "dazoduda/render.hpp"
#include "dazoduda/visual/camera/viewport.hpp"
#include "dazoduda/world_ext.hpp"
#include "gpu_ext/export.hpp"
#include "korvane_editor/editor.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/render_utils/override_core.hpp"
#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/outputs/batch_plan.hpp"
#include "velor_render/asset.hpp"
#include "velor_render/camera.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/diagnostics.hpp"
#include "velor_render/gizmos.hpp"
#include "velor_render/gui.hpp"
#include "velor_render/load_model.hpp"
#include "velor_render/widget.hpp"

namespace velor_render::service {
namespace {

using velor_app::World;

// Service: a headless service keeps drawing while the export buffers its
// client waits for are still being made (up to kLoadBusyFor after the load).
struct ExportWait {
    static constexpr std::string_view kTypePath = "velor_render::service::ExportWait";
    // Set when a scene spawns with export enabled and no init message sent yet, cleared once that
    // message goes out, and read by wait_for_frame.
    bool waiting = false;
};

// Service: the window cameras that draw only because a capture waits for
// them or a camera viewport widget shows them (no viewport pane shows them).
struct OnDemandWindowCameras {
    static constexpr std::string_view kTypePath = "velor_render::service::OnDemandWindowCameras";
    // Holds just the cameras that draw_window_camera_on_demand switched on itself; a camera found
    // already active is not entered, so it is not switched off from here either.
    std::unordered_set<velor_app::Entity> cameras;
};

void set_active(World& world, velor_app::Entity camera, bool active) {
    if (world.get<render_toolkit::Camera>(camera)->is_active != active) {
        world.get_mut<render_toolkit::Camera>(camera)->is_active = active;
    }
}

// An enabled window camera that no viewport pane shows draws, at its
// target's size, in the frames a capture or a widget wants it; then it goes
// back to drawing nothing, unless a pane took it meanwhile.
void draw_window_camera_on_demand(World& world, velor_app::Entity camera, bool wanted, OnDemandWindowCameras& drawn) {
    if (wanted) {
        // Already active means either a pane draws it or an earlier call switched it on. In the
        // first case it must stay out of the set, or the end of a capture would turn off a camera
        // the pane still needs.
        if (world.get<render_toolkit::Camera>(camera)->is_active) return;
        set_active(world, camera, true);
        drawn.cameras.insert(camera);
        return;
    }
    // Erasing doubles as the ownership test: zero means this function did not activate the camera,
    // so its state is left alone.
    if (drawn.cameras.erase(camera) == 0) return;
    using dazoduda::visual::camera::viewport::WindowCameraOutput;
    const auto* output = world.get<WindowCameraOutput>(camera);
    // A camera that gained a viewport while it was drawn on demand stays active; it has left the
    // set by now, so the pane alone decides from here on.
    if (output == nullptr || !output->viewport) set_active(world, camera, false);
}

// Which cameras draw: a camera that shows the window follows the viewer
// core's rules, and draws for a capture or a widget besides; every other one
// draws only in a frame that captures it or shows it in a camera viewport
// widget (and only while it is enabled).
void draw_cameras_on_demand(World& world) {
    const auto& captures = required<capture::CameraCaptures>(world);
    auto& drawn = required<OnDemandWindowCameras>(world);
    // Despawned entities go first, so the set does not grow with cameras that the loop below can
    // no longer reach.
    std::erase_if(drawn.cameras, [&](velor_app::Entity e) { return !world.alive(e); });
    for (const velor_app::Entity e : world.with<render_toolkit::Camera>()) {
        const auto* enabled = world.get<dazoduda::render::CameraEnabled>(e);
        if (enabled == nullptr) continue;  // not a camera of the spawned scene
        // A disabled camera is never wanted, even with a capture pending. For a window camera, not
        // wanted only undoes an earlier on-demand activation, whereas any other camera is set
        // inactive outright.
        const bool wanted = enabled->enabled && (captures.wants(e) || widget::shows_camera(world, e));
        if (world.has<render_toolkit::WindowCamera>(e)) {
            draw_window_camera_on_demand(world, e, wanted, drawn);
        } else {
            set_active(world, e, wanted);
        }
    }
}

void count_frame(World& world, const std::shared_ptr<std::atomic<uint64_t>>& frames) {
    ++required<FrameStats>(world).updates;
    // The counter is optional and shared with whoever supplied the config. Relaxed order is enough
    // for a plain count, but a reader must not take it as a sign that other data of the frame is
    // visible.
    if (frames) frames->fetch_add(1, std::memory_order_relaxed);
    diagnostics::measure_frame(world, std::chrono::steady_clock::now());
}

// The framework's buttons as the client's record.
template <class Buttons, class Button>
input::ButtonRecord button_record(const Buttons* buttons, Button count) {
    input::ButtonRecord out;
    if (buttons == nullptr) return out;
    for (uint32_t b = 0; b < static_cast<uint32_t>(count); ++b) {
        const Button button = static_cast<Button>(b);
        if (buttons->pressed(button)) out.pressed.insert(b);
        if (buttons->just_pressed(button)) out.just_pressed.insert(b);
        if (buttons->just_released(button)) out.just_released.insert(b);
    }
    return out;
}

// The ray from the main window camera through the cursor (the viewport's
// corner when the cursor is outside the window).
std::optional<input::Ray> mouse_ray(const World& world) {
    const render_toolkit::Window* window = render_toolkit::primary_window(world);
    const auto camera = widget::main_window_camera(world);
    if (window == nullptr || !camera) return std::nullopt;
    const auto* c = world.get<render_toolkit::Camera>(*camera);
    const auto* t = world.get<render_toolkit::Transform>(*camera);
    const auto* projection = world.get<render_toolkit::Projection>(*camera);
    const auto* perspective = projection ? std::get_if<render_toolkit::PerspectiveProjection>(projection) : nullptr;
    if (c == nullptr || !c->target || t == nullptr || perspective == nullptr) return std::nullopt;
    const float scale = window->effective_scale();
    const render_toolkit::Vec2 size = c->target->logical_viewport_size();
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes;
    // a zero height would make focal zero and the divisions below meaningless.
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) return std::nullopt;
    float x = 0.0f, y = 0.0f;
    if (window->cursor_inside()) {
        // Cursor and viewport origin are both in physical pixels, while size is logical, so each
        // is divided by the scale. At scale 2, a cursor at 500 with the viewport starting at 100
        // gives x = 250 - 50 = 200.
        x = window->cursor_physical->x / scale - static_cast<float>(c->target->viewport_physical_origin.first) / scale;
        y = window->cursor_physical->y / scale - static_cast<float>(c->target->viewport_physical_origin.second) / scale;
    }
    // Focal is the distance, in logical pixels, at which the image height spans the vertical field
    // of view. For an 800 by 600 viewport and a fov of 90 degrees it is 300: the centre (400, 300)
    // gives the direction (0, 0, -1), and the corner (0, 0) gives about (-1.33, 1, -1) before
    // normalizing. The y term is negated because the cursor's y grows downward.
    const float focal = 0.5f * size.y / std::tan(0.5f * perspective->fov);
    korvane_math::Vec3 d{{(x - 0.5f * size.x) / focal, -(y - 0.5f * size.y) / focal, -1.0f}};
    d = render_toolkit::rotate(t->rotation, (1.0f / korvane_math::norm(d)) * d);
    return input::Ray{{t->translation[0], t->translation[1], t->translation[2]}, {d[0], d[1], d[2]}};
}

}  // namespace

RenderDelegate::RenderDelegate(EventSender events, InitSender init, RequestReceiver requests,
                               const options::AppOptions& options, ServiceConfig config)
    : events_(std::move(events)),
      init_(std::move(init)),
      requests_(std::move(requests)),
      headless_(options.headless),
      diagnostics_(options.enable_render_diagnostics),
      export_enabled_(options.export_enabled),
      config_(std::move(config)) {}

// Registers the resources that the rest of the service fetches through required, so a resource
// used that way has to be set up here before the first update.
void RenderDelegate::config_app(velor_app::App& app) {
    World& world = app.world();
    world.init_resource<diagnostics::DiagnosticsStore>();
    if (diagnostics_) {
        diagnostics::add_frame_time_diagnostics(world, diagnostics::kFrameTimeHistory, diagnostics::kFrameTimeSmoothing);
        diagnostics::add_render_diagnostics(world);
    }
    app.add_plugin(std::make_unique<asset::RenderAssetPlugin>());
    app.add_plugin(std::make_unique<widget::RenderWidgetPlugin>());
    world.init_resource<load_model::ModelsOnLoading>();
    world.init_resource<PendingLoads>();
    world.init_resource<capture::CaptureReqMap>();
    world.init_resource<gpu_readback::GpuReadbacks>();
    world.init_resource<gizmos::GizmosCommands>();
    world.init_resource<capture::CameraCaptures>();
    world.init_resource<OnDemandWindowCameras>();
    world.init_resource<FrameStats>();
    world.init_resource<ExportWait>();
    world.init_resource<capture::AnnouncedExport>();
    world.insert_resource(load_model::CameraImageSize{config_.width, config_.height, headless_});
    // The batch world counts of every spawn, which the init message reads.
    world.init_resource<render_toolkit::batch_render::types::BatchWorldInfo>();
    // The receiver can be handed over once only. After the move requests_ is reset, so configuring
    // a second app with the same delegate ends in the fatal error instead of a queue with an
    // emptied receiver.
    if (!requests_) velor_utils::fatal(kReceiverTaken);
    world.insert_resource(ClientRequestQueue{std::move(*requests_), {}});
    requests_.reset();
    app.add_system(velor_app::schedules::kPreUpdate, velor_app::kDefaultSet, "velor_render::dispacher::dispatch_client_requests",
                   [](velor_app::SystemContext& c) { dispatch_client_requests(c.world); });
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet, "velor_render::service::count_frame",
                   [frames = config_.frames](velor_app::SystemContext& c) { count_frame(c.world, frames); });
    // Before the frame's input and picking too: a camera drawn for an answered capture is not seen there.
    for (const auto schedule : {velor_app::schedules::kFirst, velor_app::schedules::kLast}) {
        app.add_system(schedule, velor_app::kDefaultSet, "velor_render::service::draw_cameras_on_demand",
                       [](velor_app::SystemContext& c) { draw_cameras_on_demand(c.world); });
    }
    // The render sub-app may be absent, in which case neither captures nor window widgets get a
    // system.
    if (velor_app::SubApp* render = app.render()) {
        // Captures take their cameras' own images; the window shows them with the widgets over them.
        render->add_system(velor_app::schedules::kRender, velor_app::render_sets::kCleanup,
                           "velor_render::capture::answer_frame_captures", capture::answer_frame_captures);
        render->add_system(velor_app::schedules::kRender, velor_app::render_sets::kCleanup,
                           "velor_render::widget::draw_window_widgets", widget::draw_window_widgets);
    }
    if (!headless_) app.add_plugin(std::make_unique<gui::RenderGuiPlugin>());
}

std::optional<RenderDelegate::FrameWaiter> RenderDelegate::frame_waiter() { return wait_for_frame; }

// Decides whether the app updates now or goes on waiting. Returning true asks to be called again,
// with or without an update having run; false means an exit was requested.
bool wait_for_frame(velor_app::App& app) {
    World& world = app.world();
    const auto now = std::chrono::steady_clock::now();
    const auto* loads = world.resource<PendingLoads>();
    const auto* readbacks = world.resource<gpu_readback::GpuReadbacks>();
    const auto* exporting = world.resource<ExportWait>();
    const bool recent = loads != nullptr && now - loads->time < kLoadBusyFor;
    // Pending loads and an awaited export count as work only within kLoadBusyFor of the last load,
    // so a load that never completes cannot keep the app updating forever. Outstanding readbacks
    // have no such limit.
    const bool busy = (recent && (loads->count != 0 || (exporting != nullptr && exporting->waiting))) ||
                      (readbacks != nullptr && readbacks->count != 0);
    auto& queue = required<ClientRequestQueue>(world);
    // The receive blocks for up to kRequestWait even when there is work, which also paces the
    // updates of a busy app that gets no requests.
    auto request = queue.receiver.recv_timeout(kRequestWait);
    // A client that has gone waits like one that is quiet, without spinning.
    if (!request && request.error() == velor_utils::sync::RecvError::Disconnected) {
        std::this_thread::sleep_for(kRequestWait);
    }
    if (app.exit_requested()) return false;
    if (!request && !busy) return true;
    // The request is already out of the channel, so it is parked for dispatch_client_requests,
    // which runs inside the update below. Without this step it would be lost.
    if (request) queue.pending.push_back(std::move(*request));
    app.update();
    // Readbacks need further updates to finish, so a few follow at once rather than each waiting
    // for another receive timeout. The cap returns control to the caller even if the count stays
    // above zero.
    for (uint32_t extra = 0; extra < kMaxExtraUpdates; ++extra) {
        const auto* count = world.resource<gpu_readback::GpuReadbacks>();
        if (app.exit_requested() || count == nullptr || count->count == 0) break;
        app.update();
    }
    return !app.exit_requested();
}

void RenderDelegate::setup(World& world) {
    if (!headless_) diagnostics::setup_profiler(world);
}

void RenderDelegate::on_scene_spawned(dazoduda::app::SceneSpawnedContext& context) {
    // The service's batches carry alpha: its clients read RGBA tiles.
    using render_toolkit::batch_render::types::BatchableCamera;
    for (const velor_app::Entity e : context.world.with<BatchableCamera>()) {
        auto* camera = context.world.get_mut<BatchableCamera>(e);
        // Only Rgb is replaced; batch cameras in any other output mode keep it.
        if (camera->mode == velor_pbr::outputs::BatchOutputMode::Rgb) camera->mode = velor_pbr::outputs::BatchOutputMode::Rgba;
    }
    if (config_.msaa > 1) {
        namespace modes = render_toolkit::render_utils;
        for (const velor_app::Entity e : context.world.with<render_toolkit::Camera, render_toolkit::app::ViewSettings>()) {
            // Depth and segmentation images stay single-sampled.
            const auto* mode = context.world.get<modes::CameraRenderMode>(e);
            // A view without a CameraRenderMode counts as a colour view and gets the MSAA setting
            // too.
            if (mode != nullptr && mode->mode != modes::kModeColor) continue;
            context.world.get_mut<render_toolkit::app::ViewSettings>(e)->msaa = config_.msaa;
            // The core gives its cameras temporal anti-aliasing, which a multisampled view cannot run:
            // the service's choice of MSAA replaces it, not a user's request for it.
            context.world.remove<render_toolkit::taa::TemporalAntiAliasing>(e);
        }
    }
    load_model::on_scene_spawned(context.world, context.scenes.size());
    // A scene spawned after the init message went out does not raise the flag again, since the
    // client no longer waits for its first buffers.
    required<ExportWait>(context.world).waiting = export_enabled_ && !init_sent_;
}

// Called on every update until one of the cases below yields a message; from then on init_sent_
// makes it return at once. The order matters: a finished export, failed or ready, wins over
// anything concluded from the world counts.
void RenderDelegate::send_init_message(World& world) {
    if (init_sent_) return;
    std::optional<msg::InitMessage> message;
    const auto* status = world.resource<gpu_ext::ExportStatus>();
    if (status != nullptr && status->failed() != nullptr) {
        message = msg::FailedBuildBuffer{status->failed()->text()};
    } else if (status != nullptr && status->ready() != nullptr) {
        auto buffers = status->ready()->get_all_buffers();
        if (!buffers) {
            message = msg::FailedBuildBuffer{std::string(kExportUnreadable)};
        } else {
            message = msg::InitBuffers{std::move(*buffers)};
            if (const auto* outputs = world.resource<render_toolkit::batch_render::types::BatchRenderOutputs>()) {
                // Notes which generation of the batch outputs the client has been told about, next
                // to the message that carries those buffers.
                required<capture::AnnouncedExport>(world).generation = outputs->generation;
            }
        }
    } else if (const auto* info = world.resource<render_toolkit::batch_render::types::BatchWorldInfo>()) {
        // Missing counts are not treated as zero: without a value the case is skipped and tried
        // again on a later update. One world with no cameras reports FewWorlds, four worlds with
        // no cameras report NoCameras.
        if (info->expected_world_count && *info->expected_world_count < 2) {
            message = msg::FewWorlds{};
        } else if (info->cameras_per_world && *info->cameras_per_world == 0) {
            message = msg::NoCameras{};
        } else if (export_enabled_ && info->expected_world_count && info->cameras_per_world) {
            // A batch the renderer refuses builds no buffers: the client learns why.
            const auto worlds = static_cast<uint32_t>(*info->expected_world_count);
            // The plan takes the total number of cameras, not the number per world: 4 worlds with
            // 2 cameras each ask for plan_batch(4, 8). A plan that succeeds sends nothing yet,
            // because the buffers themselves follow through ExportStatus.
            const auto plan = velor_pbr::outputs::plan_batch(worlds, static_cast<uint32_t>(*info->cameras_per_world) * worlds);
            if (!plan) message = msg::FailedBuildBuffer{plan.error()};
        }
    }
    if (!message) return;
    // Without this message the client cannot proceed, so a failed send is fatal, unlike the event
    // sends, whose results are dropped.
    if (!init_.send(std::move(*message))) velor_utils::fatal(kInitSendFailed);
    init_sent_ = true;
    required<ExportWait>(world).waiting = false;
}

void RenderDelegate::report_system_camera(World& world) {
    const auto camera = dazoduda::world_ext::get_system_camera_entity(world);
    const auto* t = camera ? world.get<render_toolkit::Transform>(*camera) : nullptr;
    if (t == nullptr) return;
    // Normalizing comes before the comparison, so that a change in the quaternion's length alone
    // does not count as movement. The pose is stored as translation followed by x, y, z, w.
    const korvane_math::Quat q = render_toolkit::normalized(t->rotation);
    const std::array<float, 7> pose{t->translation[0], t->translation[1], t->translation[2], q.x, q.y, q.z, q.w};
    // The comparison is exact, with no tolerance: the smallest change of a component sends an
    // event, and a camera at rest sends none.
    if (reported_pose_ == pose) return;
    reported_pose_ = pose;
    velor_log::trace(kServiceTarget, fmt::runtime(kSystemCameraMoved));
    (void)events_.send(std::make_unique<camera::SetSystemCameraPose>(
        camera::SystemPose{std::array<float, 3>{pose[0], pose[1], pose[2]},
                           std::array<float, 4>{pose[3], pose[4], pose[5], pose[6]}}));
}

// Sends the keyboard, mouse button and inspector records on every update, even when they are
// empty. The three resources are mandatory here, which is why on_update skips the call in headless
// mode.
void RenderDelegate::report_input(World& world) {
    const auto* keys = world.resource<render_toolkit::Keys>();
    const auto* mouse = world.resource<render_toolkit::MouseButtons>();
    auto* editor = world.resource_mut<korvane_editor::Editor>();
    if (keys == nullptr) velor_utils::fatal("Resource does not exist: render_toolkit::Keys");
    if (mouse == nullptr) velor_utils::fatal("Resource does not exist: render_toolkit::MouseButtons");
    if (editor == nullptr) velor_utils::fatal("Resource does not exist: korvane_editor::Editor");
    (void)events_.send(std::make_unique<input::KeyboardInputUpdate>(button_record(keys, render_toolkit::KeyCode::Count)));
    (void)events_.send(
        std::make_unique<input::MouseButtonInputUpdate>(button_record(mouse, render_toolkit::MouseButton::Count)));
    // The ray goes out just in the update where the left button goes down, after the button record
    // of that same update; holding the button sends no more rays.
    if (mouse->just_pressed(render_toolkit::MouseButton::Left)) {
        if (const auto ray = mouse_ray(world)) (void)events_.send(std::make_unique<input::MouseRayUpdate>(*ray));
    }
    input::InspectorEvents events;
    events.clicked.insert(editor->inspector.events.pressed.begin(), editor->inspector.events.pressed.end());
    // Should an id occur more than once, the last value stays.
    for (const auto& [id, value] : editor->inspector.events.toggled) events.changed[id] = value;
    (void)events_.send(std::make_unique<input::InspectorUpdate>(std::move(events)));
}

void RenderDelegate::on_update(World& world) {
    report_system_camera(world);
    gizmos::draw_gizmos(world);
    // Polled on each update because the export finishes at some later point than the spawn.
    send_init_message(world);
    if (!headless_) report_input(world);
    diagnostics::measure_gpu_spans(world);
    diagnostics::record_metrics(required<diagnostics::DiagnosticsStore>(world));
}

void RenderDelegate::on_panic(World&) { velor_log::error(kServiceTarget, fmt::runtime(kPanicked)); }

// Takes at most one request per run, so a burst of three requests needs three updates. Parked
// requests come before the channel because they were received earlier, which keeps the client's
// order.
void dispatch_client_requests(World& world) {
    auto* queue = world.resource_mut<ClientRequestQueue>();
    if (queue == nullptr) {
        velor_log::warn(kServiceTarget, fmt::runtime(kQueueMissing));
        return;
    }
    std::optional<msg::ClientRequest> request;
    if (!queue->pending.empty()) {
        request = std::move(queue->pending.front());
        queue->pending.pop_front();
    } else if (auto received = queue->receiver.try_recv()) {
        request = std::move(*received);
    }
    if (!request) return;
    if (auto* load = std::get_if<msg::Load>(&*request)) {
        auto& loads = required<PendingLoads>(world);
        // The load is counted and stamped before the deferred command runs, so wait_for_frame
        // already sees it as pending when it next checks.
        ++loads.count;
        loads.time = std::chrono::steady_clock::now();
        // Holding the command in a shared_ptr keeps the closure copyable and the command alive
        // until the deferred call has run.
        world.defer([command = std::shared_ptr<load_model::RenderLoadModelCmd>(std::move(load->command))](World& w) {
            command->apply(w);
        });
    } else if (auto* sync = std::get_if<msg::Sync>(&*request)) {
        // A sync frame is applied immediately and consumed, whereas a load waits for the deferred
        // stage.
        std::move(sync->frame).apply(world);
    } else {
        // Every request that is neither Load nor Sync lands here and ends the app, so a new kind
        // of request needs its own branch above.
        world.defer([](World& w) { w.insert_resource(velor_app::AppExit{kExitCode, {}}); });
    }
}

// Builds the two-column layout used when the options bring none. If left is given, it receives the
// ids of the left panel's views, Scenes first; null skips that.
korvane_editor::view::ViewerLayout default_layout(bool left_panel_visible, std::vector<korvane_editor::view::ViewId>* left) {
    using korvane_editor::view::ViewerLayout;
    const auto leaf = [&](std::string_view title, std::string_view identity) {
        korvane_editor::view::ViewComponents components;
        components.insert(korvane_editor::view::ViewVisibility{left_panel_visible});
        // Each call draws fresh ids, so ids collected from one layout do not match the views of
        // another.
        const korvane_editor::view::ViewId id = korvane_editor::view::ViewId::next();
        if (left != nullptr) left->push_back(id);
        return ViewerLayout::view({std::string(title), korvane_editor::view::ViewIdentity::borrowed(identity), id,
                                   std::move(components)});
    };
    ViewerLayout scenes = leaf("Scenes", gui::kScenesView);
    ViewerLayout gizmos = leaf(gui::MiniGizmosInspector::kTitle, gui::MiniGizmosInspector::kIdentity);
    ViewerLayout layout = ViewerLayout::horizontal(
        {ViewerLayout::vertical({ViewerLayout::tabs({std::move(scenes), std::move(gizmos)})}),
         ViewerLayout::vertical({korvane_editor::viewport::Viewport::builder().layout()})});
    layout.options.arrange_free_camera_viewport = true;
    return layout;
}

dazoduda::app::AppSettings app_settings(const options::AppOptions& options) {
    dazoduda::app::AppSettings settings;
    settings.title = std::string(kWindowTitle);
    settings.log_level = options.log_level;
    settings.fps = options.fps;
    settings.headless = options.headless;
    settings.render_headless = true;
    settings.vsync = options.vsync;
    settings.buffer_export = options.export_enabled;
    // The exported buffers are the batch renderer's outputs.
    settings.batch_render = options.batch_enabled || options.export_enabled;
    settings.layout_option = options.viewer_switches[0];
    settings.simulation_log = options.viewer_switches[1];
    settings.layout = options.layout ? *options.layout : default_layout(options.left_panel_visible);
    settings.any_thread = true;
    // The service's profile: nothing is simulated or dropped in, the interface camera only with a window,
    // and the window draws frame after frame (playing), so that every request is taken at once.
    settings.setup_scene = dazoduda::app::SetupScene{dazoduda::app::NoScene{}, !options.headless};
    settings.no_file_drop = true;
    settings.play = true;
    return settings;
}

std::unique_ptr<velor_app::App> build_app(RequestReceiver requests, EventSender events, InitSender init,
                                          const options::AppOptions& options, ServiceConfig config) {
    dazoduda::app::AppSettings settings = app_settings(options);
    std::vector<korvane_editor::view::ViewId> left;
    // The layout from app_settings was built without collecting ids, so it is replaced by a second
    // one whose ids are recorded. With a layout from the options, left stays empty.
    if (!options.layout) settings.layout = default_layout(options.left_panel_visible, &left);
    auto delegate = std::make_unique<RenderDelegate>(std::move(events), std::move(init), std::move(requests), options,
                                                     std::move(config));
    auto app = dazoduda::DazodUda{std::move(settings), std::move(delegate)}.build();
    // The world exists only after the build, so the ids are inserted here; the resource is present
    // in either case, possibly with an empty list.
    app->world().insert_resource(options::LeftPanelViews{std::move(left)});
    return app;
}

void start_inner(RequestReceiver requests, EventSender events, InitSender init, options::AppOptions options,
                 ServiceConfig config) {
    std::unique_ptr<velor_app::App> app =
        build_app(std::move(requests), std::move(events), std::move(init), options, std::move(config));
    // An exception from the run is logged and passed on to the caller, with the app destroyed
    // during unwinding. One thrown by build_app above is outside this block and reaches the caller
    // without the log entry.
    try {
        (void)app->run();
    } catch (...) {
        velor_log::error(kServiceTarget, fmt::runtime(kPanicked));
        throw;
    }
}

}  // namespace velor_render::service
