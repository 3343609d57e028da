#include "velor_render/service.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <imgui.h>

#include "render_toolkit/input.hpp"
#include "render_toolkit/ui/context_lock.hpp"
#include "render_toolkit/window/glfw_window.hpp"

#include "velor_log/log.hpp"
#include "velor_render/asset.hpp"
#include "velor_render/camera.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/diagnostics.hpp"
#include "velor_render/gizmos.hpp"
#include "velor_render/gui.hpp"
#include "velor_render/load_model.hpp"
#include "velor_render/render.hpp"
#include "velor_render/scene.hpp"
#include "velor_render/transform.hpp"
#include "velor_render/widget.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velor_render::service {
namespace {

using scene::Vec3;

constexpr float kDegrees = 0.017453292f;
constexpr float kInitialElevation = -30.0f;  // degrees: above the scene, looking down
constexpr float kInitialAzimuth = 90.0f;

// Fresh worlds of the model at their initial poses, one instance per offset.
std::vector<scene::SceneInstance> spawn_instances(const velorin_core::model::Model& model,
                                                  const std::vector<std::array<float, 3>>& offsets) {
    auto world = velorin_hl::data::make_data(model);
    velorin::simulator::forward_kinematic(model, world);
    const velorin_core::data::InstanceState* one = &world;
    const auto links = transform::link_poses(model, std::span(&one, 1));
    std::vector<scene::CameraPose> cameras;
    if (const auto* data = world.try_get<velorin::plugins::camera::CameraData>()) {
        for (const auto& pose : data->poses) cameras.push_back({pose.position, pose.rotation});
    }
    std::vector<scene::SceneInstance> instances;
    for (const auto& offset : offsets) {
        scene::SceneInstance instance;
        instance.offset = Vec3{{offset[0], offset[1], offset[2]}};
        instance.link_poses = links;
        instance.cameras = cameras;
        instance.cameras_enabled.assign(cameras.size(), true);
        instances.push_back(std::move(instance));
    }
    return instances;
}

// The system camera orbiting the middle of the links of every instance.
scene::SystemCamera framing_camera(const std::vector<scene::SceneInstance>& instances) {
    Vec3 low{{1e30f, 1e30f, 1e30f}}, high{{-1e30f, -1e30f, -1e30f}};
    for (const auto& instance : instances) {
        for (const auto& pose : instance.link_poses) {
            for (size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], pose[k] + instance.offset[k]);
                high[k] = std::max(high[k], pose[k] + instance.offset[k]);
            }
        }
    }
    scene::SystemCamera camera;
    camera.orbit.axis = {Vec3::unit(0), Vec3::unit(2), -Vec3::unit(1)};
    camera::OrbitView view;
    view.elevation = kInitialElevation;
    view.azimuth = kInitialAzimuth;
    view.distance = 3.0f;
    if (low[0] <= high[0]) {
        const Vec3 centre = 0.5f * (low + high);
        view.look_at = {centre[0], centre[1], centre[2]};
        view.distance = std::max(3.0f, 2.0f * korvane_math::norm(high - low));
    }
    const auto angles = camera::orbit_angles(view, camera.orbit.axis[1]);
    camera.orbit.focus = Vec3{{view.look_at[0], view.look_at[1], view.look_at[2]}};
    camera.orbit.yaw = angles.yaw;
    camera.orbit.pitch = angles.pitch;
    camera.orbit.radius = angles.radius;
    camera.pose = camera::orbit_pose(camera.orbit);
    camera.moved = true;
    return camera;
}

// The window's keys and buttons as the client's records, and the ray under a left press.
WindowInput window_input(const velor_app::World& window_world, ServiceWorld& world, uint32_t width, uint32_t height) {
    WindowInput out;
    const auto record = [](const auto& buttons, auto count, input::ButtonRecord& into) {
        for (uint32_t b = 0; b < static_cast<uint32_t>(count); ++b) {
            using Button = decltype(count);
            const Button button = static_cast<Button>(b);
            if (buttons.pressed(button)) into.pressed.insert(b);
            if (buttons.just_pressed(button)) into.just_pressed.insert(b);
            if (buttons.just_released(button)) into.just_released.insert(b);
        }
    };
    if (const auto* keys = window_world.resource<render_toolkit::Keys>()) record(*keys, render_toolkit::KeyCode::Count, out.keyboard);
    const auto* mouse = window_world.resource<render_toolkit::MouseButtons>();
    if (mouse != nullptr) record(*mouse, render_toolkit::MouseButton::Count, out.mouse);
    const auto* primary = render_toolkit::primary_window(window_world);
    const auto& scenes = world.required<scene::RenderScenes>();
    if (mouse == nullptr || !mouse->just_pressed(render_toolkit::MouseButton::Left) || primary == nullptr ||
        !scenes.system_camera || scenes.main_camera.kind != scene::MainCamera::Kind::System) {
        return out;
    }
    // The cursor inside the window in logical pixels, else the corner.
    float x = 0.0f, y = 0.0f;
    if (primary->cursor_inside()) {
        x = static_cast<float>(primary->cursor_physical->x) / primary->effective_scale();
        y = static_cast<float>(primary->cursor_physical->y) / primary->effective_scale();
    }
    const auto& camera = *scenes.system_camera;
    const float focal = 0.5f * static_cast<float>(height) / std::tan(0.5f * camera.fovy);
    Vec3 d{{(x - 0.5f * static_cast<float>(width)) / focal, -(y - 0.5f * static_cast<float>(height)) / focal, -1.0f}};
    d = camera.pose.rotation.rotation_matrix() * ((1.0f / korvane_math::norm(d)) * d);
    out.mouse_ray = input::Ray{{camera.pose.position[0], camera.pose.position[1], camera.pose.position[2]}, {d[0], d[1], d[2]}};
    return out;
}

// A system camera aimed at an image draws at that image's size, the window's size otherwise.
backend::DrawState system_camera_state(backend::DrawState state) {
    const auto* model = state.scenes != nullptr ? state.scenes->model.get() : nullptr;
    const auto* cameras = model != nullptr ? velorin::plugins::camera::cameras(*model) : nullptr;
    if (cameras == nullptr || !cameras->free_camera.render_target) return state;
    const auto& target = *cameras->free_camera.render_target;
    if (target.width == 0 || target.height == 0) return state;
    state.width = target.width;
    state.height = target.height;
    return state;
}

}  // namespace

HeadlessApp::HeadlessApp(std::unique_ptr<backend::SceneRenderer> renderer, uint32_t width, uint32_t height)
    : renderer_(std::move(renderer)), width_(width), height_(height) {}

void HeadlessApp::update() {
    if (auto* stats = world_.resource<FrameStats>()) ++stats->updates;
    if (frames) frames->fetch_add(1, std::memory_order_relaxed);
    diagnostics::measure_frame(world_, std::chrono::steady_clock::now());
    if (hooks_.pre_update) hooks_.pre_update(world_);
    world_.apply_deferred();
    spawn_pending();
    if (hooks_.on_update) hooks_.on_update(world_);
    world_.apply_deferred();
    render_captures();
}

velor_utils::Result<velor_pbr::RenderedImage> HeadlessApp::render_main(uint32_t width, uint32_t height) {
    const auto& scenes = world_.required<scene::RenderScenes>();
    const auto& lines = world_.required<gizmos::GizmoLines>();
    backend::DrawState state{&scenes, world_.required<render::VisualConfig>().visible_groups, width, height,
                             &lines.lines, lines.width, &world_.required<lidar::RenderLidarPoints>()};
    const auto& main = scenes.main_camera;
    diagnostics::count_render(world_);
    return renderer_->render(state, main.kind == scene::MainCamera::Kind::System
                                        ? capture::CaptureTarget::system(0)
                                        : capture::CaptureTarget::scene(main.world, main.camera));
}

void HeadlessApp::draw_widgets(velor_pbr::RenderedImage& frame) {
    const auto* nodes = world_.resource<widget::WidgetNodes>();
    if (nodes == nullptr || nodes->nodes.empty()) return;
    const backend::DrawState state = draw_state();
    widget::draw_widgets(
        *nodes,
        [&](uint64_t world, uint64_t camera) -> std::optional<velor_pbr::RenderedImage> {
            diagnostics::count_render(world_);
            auto image = renderer_->render(state, capture::CaptureTarget::scene(world, camera));
            if (!image) return std::nullopt;
            return std::move(*image);
        },
        frame);
}

void HeadlessApp::spawn_pending() {
    auto* spawns = world_.resource<load_model::PendingSpawns>();
    if (spawns == nullptr || spawns->spawns.empty()) return;
    std::vector<load_model::SpawnRequest> list = std::move(spawns->spawns);
    spawns->spawns.clear();
    for (load_model::SpawnRequest& spawn : list) {
        auto& scenes = world_.required<scene::RenderScenes>();
        // Many worlds draw simplified meshes whatever the launch asked.
        scene::RenderSettings drawn = spawn.render_settings;
        drawn.simplify_render_mesh = drawn.simplify_render_mesh || spawn.offsets.size() > scene::kSimplifyAboveWorlds;
        if (auto spawned = renderer_->spawn(*spawn.model, drawn); !spawned) {
            velor_log::error(kServiceTarget, fmt::runtime(load_model::kSpawnFailed), spawned.error());
            auto& loading = world_.required<load_model::ModelsOnLoading>();
            if (loading.loading && loading.loading->load_id == spawn.load_id) loading.loading.reset();
            auto& pending = world_.required<PendingLoads>();
            if (pending.count > 0) --pending.count;
            continue;
        }
        scenes.instances = spawn_instances(*spawn.model, spawn.offsets);
        scenes.model = std::move(spawn.model);
        scenes.settings = spawn.render_settings;
        scenes.system_camera = framing_camera(scenes.instances);
        scenes.main_camera = {};
        ++scenes.revision;
        const auto* cameras = velorin::plugins::camera::cameras(*scenes.model);
        if (cameras != nullptr) scenes.system_camera->fovy = cameras->free_camera.fovy * kDegrees;
        world_.insert(load_model::DynamicTextureMap{
            load_model::plan_dynamic_textures(*scenes.model, static_cast<uint32_t>(scenes.instances.size()))});
        const uint64_t camera_count = cameras != nullptr ? cameras->cameras.size() : 0;
        world_.insert(BatchWorldInfo{scenes.instances.size(), camera_count, scenes.instances.size() < 2});
        if (batch_enabled) world_.insert(capture::BatchedWorld{camera_count});
        // The client learns of the buffers once, so they are made once: a
        // later scene of another layout is refused when a buffer is written.
        if (export_enabled && world_.resource<gpu_ext::ExportStatus>() == nullptr && scenes.instances.size() >= 2 &&
            camera_count > 0) {
            build_export();
        }
        if (hooks_.on_scene_spawned) hooks_.on_scene_spawned(world_, spawn.load_id);
    }
}

backend::DrawState HeadlessApp::draw_state() {
    const auto& lines = world_.required<gizmos::GizmoLines>();
    return {&world_.required<scene::RenderScenes>(), world_.required<render::VisualConfig>().visible_groups,
            width_, height_, &lines.lines, lines.width, &world_.required<lidar::RenderLidarPoints>()};
}

void HeadlessApp::build_export() {
    auto buffers = renderer_->build_export(draw_state());
    gpu_ext::ExportStatus status;
    if (buffers) {
        status.state = gpu_ext::ExportStatus::State::Ready;
        status.buffers = std::move(*buffers);
    } else {
        status.state = gpu_ext::ExportStatus::State::Failed;
        status.failure = buffers.error();
    }
    world_.insert(std::move(status));
    world_.insert(capture::SyncRequest{});
}

void HeadlessApp::render_captures() {
    auto& shots = world_.required<capture::PendingScreenshots>();
    auto* sync = world_.resource<capture::SyncRequest>();
    if (shots.screenshots.empty() && (sync == nullptr || sync->requests.empty())) return;
    std::vector<capture::Screenshot> list = std::move(shots.screenshots);
    shots.screenshots.clear();
    const backend::DrawState state = draw_state();
    for (const capture::Screenshot& shot : list) {
        diagnostics::count_render(world_);
        const bool system = shot.target.kind == capture::CaptureTarget::Kind::SystemCamera;
        capture::complete_screenshot(world_, shot.id,
                                     renderer_->render(system ? system_camera_state(state) : state, shot.target));
    }
    if (sync == nullptr) return;
    const auto requests = std::exchange(sync->requests, {});
    const auto* status = world_.resource<gpu_ext::ExportStatus>();
    const size_t exported = status != nullptr ? status->buffers.size() : 0;
    for (const auto& [id, camera] : requests) {
        // An index past the export is not written but still answered.
        if (camera < exported) diagnostics::count_render(world_);
        capture::complete_buffer(world_, id, camera,
                                 camera < exported ? renderer_->write_export(state, camera) : velor_utils::Result<void>{});
    }
}

RenderDelegate::RenderDelegate(EventSender events, InitSender init, RequestReceiver requests,
                               const options::AppOptions& options)
    : events_(std::move(events)),
      init_(std::move(init)),
      requests_(std::move(requests)),
      headless_(options.headless),
      diagnostics_(options.enable_render_diagnostics),
      left_panel_visible_(options.left_panel_visible) {}

void RenderDelegate::configure_app(host::ServiceHost& app) {
    ServiceWorld& world = app.world();
    world.insert_if_absent(diagnostics::DiagnosticsStore{});
    if (diagnostics_) {
        diagnostics::add_frame_time_diagnostics(world, diagnostics::kFrameTimeHistory, diagnostics::kFrameTimeSmoothing);
        diagnostics::add_render_diagnostics(world);
    }
    world.insert_if_absent(load_model::ModelsOnLoading{});
    world.insert_if_absent(PendingLoads{});
    world.insert_if_absent(capture::CaptureReqMap{});
    world.insert_if_absent(gpu_readback::GpuReadbacks{});
    world.insert_if_absent(gizmos::GizmosCommands{});
    world.insert_if_absent(gizmos::GizmosSettings{});
    world.insert_if_absent(gizmos::GizmoLines{});
    world.insert_if_absent(capture::PendingScreenshots{});
    world.insert_if_absent(load_model::PendingSpawns{});
    world.insert_if_absent(scene::RenderScenes{});
    world.insert_if_absent(render::VisualConfig{});
    world.insert_if_absent(options::ViewVisibility{{left_panel_visible_, left_panel_visible_}});
    world.insert_if_absent(asset::IdAssetMap{});
    world.insert_if_absent(FrameStats{});
    world.insert_if_absent(WindowInput{});
    world.insert_if_absent(lidar::RenderLidarPoints{});
    if (!headless_) world.insert_if_absent(gui::ScenesControls{});
    widget::build_widget_plugin(world);
    if (!requests_) velor_utils::fatal(kReceiverTaken);
    world.insert(ClientRequestQueue{std::move(*requests_), {}});
    requests_.reset();
    app.install({dispatch_client_requests, [this](ServiceWorld& w) { on_update(w); }, load_model::on_scene_spawned});
}

void RenderDelegate::setup(ServiceWorld& world) {
    if (!headless_) diagnostics::setup_profiler(world);
}

bool RenderDelegate::frame_waiter(host::ServiceHost& app) {
    ServiceWorld& world = app.world();
    const auto now = std::chrono::steady_clock::now();
    const auto* loads = world.resource<PendingLoads>();
    const auto* readbacks = world.resource<gpu_readback::GpuReadbacks>();
    const bool busy = (loads != nullptr && loads->count != 0 && now - loads->time < kLoadBusyFor) ||
                      (readbacks != nullptr && readbacks->count != 0);
    auto& queue = world.required<ClientRequestQueue>();
    auto request = queue.receiver.recv_timeout(kRequestWait);
    // A client that has gone waits like one that is quiet, without spinning.
    if (!request && request.error() == velor_utils::sync::RecvError::Disconnected) std::this_thread::sleep_for(kRequestWait);
    if (app.exit_requested()) return false;
    if (!request && !busy) return true;
    if (request) queue.pending.push_back(std::move(*request));
    app.update();
    for (uint32_t extra = 0; extra < kMaxExtraUpdates; ++extra) {
        const auto* count = world.resource<gpu_readback::GpuReadbacks>();
        if (app.exit_requested() || count == nullptr || count->count == 0) break;
        app.update();
    }
    return !app.exit_requested();
}

void RenderDelegate::send_init_message(ServiceWorld& world) {
    if (init_sent_) return;
    std::optional<msg::InitMessage> message;
    const auto* status = world.resource<gpu_ext::ExportStatus>();
    if (status != nullptr && status->state == gpu_ext::ExportStatus::State::Failed) {
        message = msg::FailedBuildBuffer{status->failure};
    } else if (status != nullptr && status->state == gpu_ext::ExportStatus::State::Ready) {
        if (status->buffers.empty()) {
            message = msg::FailedBuildBuffer{std::string(kExportUnreadable)};
        } else {
            message = msg::InitBuffers{status->buffers};
        }
    } else if (const auto* info = world.resource<BatchWorldInfo>()) {
        if (info->expected_world_count && *info->expected_world_count < 2) {
            message = msg::FewWorlds{};
        } else if (info->cameras_per_world && *info->cameras_per_world == 0) {
            message = msg::NoCameras{};
        }
    }
    if (!message) return;
    if (!init_.send(std::move(*message))) velor_utils::fatal(kInitSendFailed);
    init_sent_ = true;
}

void RenderDelegate::on_update(ServiceWorld& world) {
    auto& scenes = world.required<scene::RenderScenes>();
    if (scenes.system_camera && scenes.system_camera->moved) {
        scenes.system_camera->moved = false;
        const auto& pose = scenes.system_camera->pose;
        const float n = pose.rotation.norm();
        camera::SystemPose report{std::array<float, 3>{pose.position[0], pose.position[1], pose.position[2]},
                                  std::array<float, 4>{pose.rotation.x / n, pose.rotation.y / n, pose.rotation.z / n,
                                                       pose.rotation.w / n}};
        (void)events_.send(std::make_unique<camera::SetSystemCameraPose>(report));
    }
    gizmos::draw_gizmos(world);
    send_init_message(world);
    if (!headless_) {
        const auto& input = world.required<WindowInput>();
        (void)events_.send(std::make_unique<input::KeyboardInputUpdate>(input.keyboard));
        (void)events_.send(std::make_unique<input::MouseButtonInputUpdate>(input.mouse));
        if (input.mouse_ray) (void)events_.send(std::make_unique<input::MouseRayUpdate>(*input.mouse_ray));
        input::InspectorEvents events;
        if (auto* controls = world.resource<gui::ScenesControls>()) events = std::exchange(controls->events, {});
        (void)events_.send(std::make_unique<input::InspectorUpdate>(std::move(events)));
    }
    diagnostics::record_metrics(world.required<diagnostics::DiagnosticsStore>());
}

void RenderDelegate::on_panic() const { velor_log::error(kServiceTarget, fmt::runtime(kPanicked)); }

void dispatch_client_requests(ServiceWorld& world) {
    auto* queue = world.resource<ClientRequestQueue>();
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
        auto& loads = world.required<PendingLoads>();
        ++loads.count;
        loads.time = std::chrono::steady_clock::now();
        world.defer([command = std::shared_ptr<load_model::RenderLoadModelCmd>(std::move(load->command))](
                        ServiceWorld& w) { command->apply(w); });
    } else if (auto* sync = std::get_if<msg::Sync>(&*request)) {
        std::move(sync->frame).apply(world);
    } else {
        world.defer([](ServiceWorld& w) { w.request_exit(kExitCode); });
    }
}

namespace {

// The left column's tabs: the scenes with their visibility, the gizmo settings.
void draw_left_panel(ServiceWorld& world, uint32_t width, uint32_t height) {
    const auto& views = world.required<options::ViewVisibility>();
    if (!views.visible[0] && !views.visible[1]) return;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kLeftPanelShare * static_cast<float>(width), static_cast<float>(height)));
    ImGui::Begin("##left", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    if (ImGui::BeginTabBar("##tabs")) {
        if (views.visible[0] && ImGui::BeginTabItem(options::ViewVisibility::kTitles[0].data())) {
            auto& instances = world.required<scene::RenderScenes>().instances;
            for (size_t i = 0; i < instances.size(); ++i) {
                bool visible = instances[i].visible;
                if (ImGui::Checkbox(fmt::format("Scene {}", i).c_str(), &visible)) instances[i].visible = visible;
            }
            if (auto* controls = world.resource<gui::ScenesControls>()) gui::draw_controls(*controls);
            ImGui::EndTabItem();
        }
        if (views.visible[1] && ImGui::BeginTabItem(options::ViewVisibility::kTitles[1].data())) {
            auto& settings = world.required<gizmos::GizmosSettings>();
            ImGui::Checkbox("Colliders", &settings.draw_colliders);
            ImGui::Checkbox("Convex colliders", &settings.draw_convex_colliders);
            ImGui::Checkbox("Joints", &settings.draw_joints);
            ImGui::Checkbox("Sites", &settings.draw_sites);
            ImGui::SliderFloat("Line width", &settings.line_width, 0.0f, gizmos::kMaxLineWidth);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
}

struct UiContext {
    UiContext() : context(render_toolkit::ui::create_context()) {}
    ~UiContext() { render_toolkit::ui::destroy_context(context); }
    ImGuiContext* context;
};

}  // namespace

void run_windowed(HeadlessApp& app, const options::AppOptions& options, uint32_t width, uint32_t height) {
    velor_app::App window_app(false);
    window_app.add_plugin(std::make_unique<render_toolkit::InputPlugin>());
    // Other render services and viewers use ImGui on their own threads: the
    // panels' context is current only under its lock.
    UiContext ui;
    using render_toolkit::ui::ContextLock;
    auto window = [&] {
        const ContextLock lock(ui.context);
        return render_toolkit::window::GlfwWindow::open(window_app, std::string(kWindowTitle), width, height);
    }();
    if (!window) {
        velor_log::error(kServiceTarget, fmt::runtime(kNoWindow), window.error());
        return;
    }
    auto panels = [&] {
        const ContextLock lock(ui.context);
        return app.renderer().create_ui_pass();
    }();
    if (!panels) velor_log::warn(kServiceTarget, fmt::runtime(kNoPanels), panels.error());
    const auto frame_time = options.fps && *options.fps > 0
                                ? std::optional(std::chrono::microseconds(1000000 / *options.fps))
                                : std::nullopt;
    while (true) {
        if (app.exit_requested() || !(*window)->poll()) break;
        const auto started = std::chrono::steady_clock::now();
        app.world().insert(window_input(window_app.world(), app.world(), (*window)->width(), (*window)->height()));
        app.update();
        auto shown = app.render_main((*window)->width(), (*window)->height());
        if (shown) app.draw_widgets(*shown);
        if (shown && panels) {
            const ContextLock lock(ui.context);
            ImGui::NewFrame();
            draw_left_panel(app.world(), (*window)->width(), (*window)->height());
            ImGui::Render();
            if (auto composed = (*panels)->render(*ImGui::GetDrawData(), &*shown)) shown = std::move(composed);
        }
        if (shown) (void)(*window)->present(*shown);
        window_app.update();
        if (frame_time) std::this_thread::sleep_until(started + *frame_time);
    }
}

void start_inner(RequestReceiver requests, EventSender events, InitSender init, options::AppOptions options,
                 ServiceConfig config) {
    auto renderer = config.renderer ? config.renderer() : backend::create_pbr_renderer(options.export_enabled);
    // A driver that cannot export memory still renders; the export reports its failure.
    if (!renderer && !config.renderer && options.export_enabled) renderer = backend::create_pbr_renderer(false);
    if (!renderer) {
        velor_log::error(kServiceTarget, fmt::runtime(kNoRenderer), renderer.error());
        return;
    }
    HeadlessApp app(std::move(*renderer), config.width, config.height);
    app.frames = config.frames;
    app.batch_enabled = options.batch_enabled;
    app.export_enabled = options.export_enabled;
    RenderDelegate delegate(std::move(events), std::move(init), std::move(requests), options);
    delegate.configure_app(app);
    delegate.setup(app.world());
    try {
        if (options.headless) {
            app.update();
            while (!app.exit_requested() && delegate.frame_waiter(app)) {
            }
        } else {
            run_windowed(app, options, config.width, config.height);
        }
    } catch (...) {
        delegate.on_panic();
        throw;
    }
}

}  // namespace velor_render::service
