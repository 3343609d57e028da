/*
 * Runs the client half of the renderer. RenderApp starts the service on a thread of its own or
 * through the main-thread dispatcher, then talks to it over a request, an event and an init
 * channel. Client data sits in a registry keyed by type, which start fills before anything calls
 * required. The sync variants fill PendingSyncData and then go through sync_inner, which flushes
 * the registered systems into one frame, sends it and applies waiting events. launch instead
 * blocks for the service's reply, and the small setters queue commands without sending a request
 * themselves.
 */
#include "velor_render/client.hpp"

#include <thread>

#include "velor_log/log.hpp"
#include "velor_render/asset.hpp"
#include "velor_render/camera.hpp"
#include "velor_render/command_queue.hpp"
#include "velor_render/gizmos.hpp"
#include "velor_render/gui.hpp"
#include "velor_render/input.hpp"
#include "velor_render/main_thread.hpp"
#include "velor_render/render.hpp"
#include "velor_render/transform.hpp"
#include "velor_render/widget.hpp"
#include "velorin/compile/components.hpp"
#include "velor_utils/format.hpp"

namespace velor_render::client {
namespace {

// What the service's thread (or task) is handed: the service ends of the channels.
struct ServiceEnds {
    service::RequestReceiver requests;
    service::EventSender events;
    service::InitSender init;
    options::AppOptions options;
    service::ServiceConfig config;
    // Moves every member out, so an object can be run once.
    void run() {
        service::start_inner(std::move(requests), std::move(events), std::move(init), std::move(options),
                             std::move(config));
    }
};

// Completion of a service run as a main-thread task.
struct Completed {};

}  // namespace

std::unique_ptr<RenderApp> RenderApp::start(options::AppOptions options, service::ServiceConfig config) {
    auto [request_tx, request_rx] = velor_utils::sync::channel<msg::ClientRequest>(2);
    auto [event_tx, event_rx] = velor_utils::sync::channel<command::ServiceEventBox>();
    auto [init_tx, init_rx] = velor_utils::sync::channel<msg::InitMessage>();
    // Shared ownership lets copies of the closures below refer to one set of channel ends. The
    // options are copied because start reads them again further down.
    auto ends = std::make_shared<ServiceEnds>(
        ServiceEnds{std::move(request_rx), std::move(event_tx), std::move(init_tx), options, std::move(config)});

    std::unique_ptr<RenderApp> app(new RenderApp());
    auto dispatcher = main_thread::dispatcher().get();
    // The main-thread route is taken only for a service with a window and with a dispatcher at
    // hand; otherwise the service gets its own thread.
    if (options.headless || !dispatcher) {
        auto handle = velor_utils::sync::JoinHandle::spawn([ends] { ends->run(); });
        // A fixed pause and no handshake: start returns without hearing from the service that it
        // is up.
        std::this_thread::sleep_for(kStartDelay);
        app->runner_ = std::make_unique<platform::desktop::DesktopRunner>(std::move(handle));
    } else {
        velor_log::info(platform::kDesktopTarget, fmt::runtime(kUsingMainThread));
        // A dispatched task has no thread handle to join, so its end is reported over a channel of
        // its own. The watcher thread below waits on that channel and supplies the handle that
        // DesktopRunner takes.
        auto [done_tx, done_rx] = velor_utils::sync::channel<Completed>(1);
        auto done = std::make_shared<velor_utils::sync::Sender<Completed>>(std::move(done_tx));
        main_thread::Task task = [ends, done] {
            ends->run();
            (void)done->send(Completed{});
            done->reset();
        };
        // Gives up start's own reference, so the task alone keeps the sender alive. If the task is
        // destroyed without running, the sender goes with it and the watcher's recv returns
        // instead of waiting for good.
        done.reset();
        if (!dispatcher->send(std::move(task))) {
            velor_log::error(platform::kDesktopTarget, fmt::runtime(kDispatchFailed));
        }
        // Likewise leaves the service's channel ends to the task, so that they close when it is
        // gone.
        ends.reset();
        auto watcher = velor_utils::sync::JoinHandle::spawn(
            [rx = std::make_shared<velor_utils::sync::Receiver<Completed>>(std::move(done_rx))] { (void)rx->recv(); });
        std::this_thread::sleep_for(kStartDelay);
        app->runner_ = std::make_unique<platform::desktop::DesktopRunner>(std::move(watcher));
    }
    app->requests_ = std::move(request_tx);
    app->events_ = std::move(event_rx);
    app->init_ = std::move(init_rx);

    auto& states = app->states_;
    // and_then skips everything after the first failure, so the single check below covers the
    // whole chain. A state that is read through required elsewhere has to be added here.
    const auto registered = [&] {
        return states.register_state(camera::CameraStateManager{})
            .and_then([&] { return states.register_state(command::Tracked<options::AppOptions>(options)); })
            .and_then([&] { return states.register_state(render::DisplayGroupState{}); })
            .and_then([&] { return states.register_state(input::Input{}); })
            .and_then([&] { return states.register_state(command::CommandQueue{}); })
            .and_then([&] { return states.register_state(gizmos::GizmosCommands{}); })
            .and_then([&] { return states.register_state(gui::CtrlIdState{}); })
            .and_then([&] { return states.register_state(transform::PendingSyncData{}); })
            .and_then([&] { return states.register_state(capture::Captures{}); })
            .and_then([&] { return states.register_state(asset::AssetSet<asset::Image>{}); })
            .and_then([&] { return states.register_state(asset::TextureNameHandles{}); })
            .and_then([&] { return states.register_state(load_model::ExportBuffers{}); })
            .and_then([&]() -> velor_utils::Result<void, framework::state::StateRegistryError> {
                // A headless service has no window to place widgets in.
                if (options.headless) return {};
                return states.register_state(widget::Widgets{});
            });
    }();
    if (!registered) velor_utils::fatal("failed to register builtin client states");
    auto& systems = app->systems_;
    // Each system turns part of the client state into commands when sync_inner flushes. Without
    // its system, queued work such as captures would never be put into a frame.
    const auto systems_registered = systems.register_system<options::TrackedOptionsSyncSystem>()
                                        .and_then([&] { return systems.register_system<gizmos::GizmosSyncSystem>(); })
                                        .and_then([&] { return systems.register_system<transform::TransformSyncSystem>(); })
                                        .and_then([&] { return systems.register_system<command::CommandQueueSyncSystem>(); })
                                        .and_then([&] { return systems.register_system<capture::CaptureSyncSystem>(); })
                                        .and_then([&] { return systems.register_system<asset::ImageAssetSyncSystem>(); })
                                        .and_then([&] { return systems.register_system<widget::WidgetSyncSystem>(); });
    if (!systems_registered) velor_utils::fatal("failed to register builtin client systems");
    return app;
}

// An exception leaving a destructor would terminate the process, so a failure while stopping is
// logged here instead.
RenderApp::~RenderApp() {
    try {
        close();
    } catch (const std::exception& e) {
        velor_log::error(platform::kDesktopTarget, "render service failed: {}", e.what());
    }
}

// Also runs from the destructor, so after an explicit close the runner is asked to stop a second
// time.
void RenderApp::close() { runner_->stop(requests_); }

// The order matters. Flushing moves the queued captures into the frame, and the frame has to be
// sent before Captures::sync may wait for their answers.
velor_utils::Result<void, RenderError> RenderApp::sync_inner(bool wait_captures) {
    std::vector<command::SyncCommandBox> out;
    systems_.flush(states_, out);
    // Sent even when no system had a command, so the service gets one Sync per call. A failed send
    // means that the receiving end is gone, and the runner supplies the matching error.
    if (!requests_.send(msg::Sync{command::SyncFrame{std::move(out)}})) {
        return velor_utils::error(runner_->handle_request_disconnect());
    }
    // Takes just the events that have already arrived; those caused by the frame just sent may not
    // show up until the next call.
    try_recv();
    if (auto synced = states_.required<capture::Captures>().sync(wait_captures); !synced) {
        return velor_utils::error(RenderError::capture(synced.error()));
    }
    return {};
}

velor_utils::Result<void, RenderError> RenderApp::sync_poses(std::vector<scene::Pose7> link_poses, bool wait_captures) {
    // Only link poses are known here, so camera poses and geom visuals stay unset and no clouds
    // are passed.
    states_.required<transform::PendingSyncData>().set(
        {std::move(link_poses), std::nullopt, std::nullopt, std::optional<std::vector<lidar::LidarCloud>>{}});
    return sync_inner(wait_captures);
}

velor_utils::Result<void, RenderError> RenderApp::sync_worlds(
    const velorin_core::model::Model& model, std::span<const velorin_core::data::InstanceState* const> worlds,
    bool wait_captures, bool geom_visuals) {
    std::optional<transform::GeomVisualsPayload> visuals;
    // Left unset unless asked for, which spares the caller the cost of building the visuals.
    if (geom_visuals) visuals = transform::build_geom_visuals_sync(model, worlds);
    std::optional<std::vector<lidar::LidarCloud>> clouds;
    // Clouds are computed from the first world alone, even when several are synced, and only while
    // the option shows them. The empty test guards front().
    if (lidar_points_visible() && !worlds.empty()) clouds = lidar::compute_render_lidar_clouds(model, *worlds.front());
    states_.required<transform::PendingSyncData>().set({transform::link_poses(model, worlds),
                                                        transform::get_camera_poses(worlds), std::move(visuals),
                                                        std::move(clouds)});
    return sync_inner(wait_captures);
}

velor_utils::Result<void, RenderError> RenderApp::sync(bool wait_captures) {
    // Shown clouds stay while they are asked for, else they go.
    if (lidar_points_visible()) {
        // Clears pending data altogether, so this frame says nothing about clouds. The other
        // branch does set data, although without poses or visuals, to tell the service that there
        // are no clouds.
        states_.required<transform::PendingSyncData>().pending.reset();
    } else {
        states_.required<transform::PendingSyncData>().set(
            {std::nullopt, std::nullopt, std::nullopt, std::optional<std::vector<lidar::LidarCloud>>{}});
    }
    return sync_inner(wait_captures);
}

// Input and the event buffer hold a single round, so both are emptied before new events are
// applied. Whoever reads input must do so before the next sync, which clears it.
void RenderApp::try_recv() {
    states_.required<input::Input>().clear();
    event_buffer_.clear();
    while (auto event = events_.try_recv()) (*event)->apply(states_, event_buffer_);
}

void RenderApp::set_group_visibility(uint32_t group, bool visible) {
    const uint32_t mask = states_.required<render::DisplayGroupState>().mask;
    const uint32_t next = render::with_group(mask, group, visible);
    // An unchanged mask queues nothing, so a caller may repeat the same setting each frame at no
    // cost to the service.
    if (next == mask) return;
    queue_cmd(std::make_unique<render::SetGeomGroupVis>(next));
}

void RenderApp::set_all_scenes(bool visible) {
    // An unset list stands for all scenes. set_batch_scenes always passes a list, so an empty one
    // there is a different request from this.
    queue_sync_cmd(std::make_unique<render::ChangeSceneStateCmd>(std::nullopt, visible));
}

void RenderApp::set_batch_scenes(std::vector<uint64_t> indices, bool visible) {
    queue_sync_cmd(std::make_unique<render::ChangeSceneStateCmd>(std::move(indices), visible));
}

bool RenderApp::lidar_points_visible() const {
    return states_.required<command::Tracked<options::AppOptions>>().get().lidar_points_visible;
}

bool RenderApp::is_multi_world() const { return states_.required<camera::CameraStateManager>().multi_world; }

// Does nothing unless export is enabled; otherwise it blocks for up to kInitWait for one message
// from the service, and a timeout is an error.
velor_utils::Result<void, RenderError> RenderApp::load_export_buffers() {
    if (!states_.required<command::Tracked<options::AppOptions>>().get().export_enabled) return {};
    auto message = init_.recv_timeout(kInitWait);
    if (!message) return velor_utils::error(RenderError::other(std::string(kNoExportBuffer)));
    if (auto* buffers = std::get_if<msg::InitBuffers>(&*message)) {
        states_.required<load_model::ExportBuffers>().buffers = std::move(buffers->buffers);
    } else if (auto* failed = std::get_if<msg::FailedBuildBuffer>(&*message)) {
        // A failed build is logged and the call still succeeds. While the buffers stay unset,
        // read_export_buffers refuses every index, and that is where a caller notices.
        velor_log::error(platform::kDesktopTarget, fmt::runtime(kFailedBuildBuffer),
                         velor_utils::format::quoted(failed->message));
    }
    return {};
}

velor_utils::Result<velor_gpu::ExportedBuffer, std::string> RenderApp::read_export_buffers(uint64_t index) const {
    const auto& buffers = states_.required<load_model::ExportBuffers>().buffers;
    // Buffers that never arrived and an index past the end give the same error. With 2 buffers, 0
    // and 1 are served and 2 is refused.
    if (!buffers || index >= buffers->size()) return velor_utils::error(fmt::format(fmt::runtime(kNoExportIndex), index));
    return (*buffers)[index];
}

// Names are entered by launch, so a texture has no handle before the first launch that includes
// it.
std::optional<asset::Handle> RenderApp::get_texture_handle(std::string_view name) const {
    const auto& handles = states_.required<asset::TextureNameHandles>().handles;
    const auto found = handles.find(std::string(name));
    if (found == handles.end()) return std::nullopt;
    return found->second;
}

// Checks the request, registers placeholder images, sends the load command and blocks until the
// service replies or kLaunchTimeout passes. The refusals for a bad request all come before any
// client state is changed.
velor_utils::Result<void, RenderError> RenderApp::launch(const load_model::LaunchRequest& request) {
    // The flag is set just before the command is sent and cleared on each way out after that, so a
    // failed or timed-out launch does not bar the next one.
    if (launch_in_flight_) return velor_utils::error(RenderError::other(std::string(load_model::kLaunchInFlight)));
    std::optional<std::string> path;
    if (request.model) {
        if (const auto* info = request.model->try_get<velorin::compile::FileInfo>()) path = info->path;
    }
    velor_log::info(platform::kDesktopTarget, fmt::runtime(load_model::kLoading),
                    velor_utils::format::debug_name(path), request.repeat);
    if (request.repeat == 0) return velor_utils::error(RenderError::other(std::string(load_model::kRepeatZero)));
    // The options are optional as a whole, but when given there must be one per copy: repeat 3
    // takes exactly 3 entries.
    if (request.scene_options && request.scene_options->size() != request.repeat) {
        return velor_utils::error(RenderError::other(std::string(load_model::kRepeatMismatch)));
    }
    if (!request.model) return velor_utils::error(RenderError::other("no model to launch"));
    // A 1x1 placeholder per dynamic texture until the service says how large its atlas is.
    std::map<std::string, asset::Id> texture_ids;
    auto& images = states_.required<asset::AssetSet<asset::Image>>();
    auto& names = states_.required<asset::TextureNameHandles>();
    for (const std::string& name : load_model::dynamic_texture_names(*request.model)) {
        const std::vector<uint8_t> clear{0, 0, 0, 0};
        auto placeholder = asset::Image::from_pixels(clear, 1, 1, 4, true, true);
        if (!placeholder) velor_utils::fatal("1x1 placeholder creation cannot fail");
        // The id goes to the service with the command, and the handle stays here under the
        // texture's name. Both refer to the same image, which is what lets the reply update it by
        // name.
        auto [handle, id] = images.add_untracked(std::move(*placeholder));
        names.handles[name] = std::move(handle);
        texture_ids[name] = id;
    }
    auto [reply_tx, reply_rx] = velor_utils::sync::oneshot<load_model::LoadModelResponse>();
    auto command = std::make_unique<load_model::RenderLoadModelCmd>();
    command->texture_ids = std::move(texture_ids);
    command->load_id = next_load_id_++;
    command->scene_options = request.scene_options;
    command->model = request.model;
    command->repeat = request.repeat;
    command->render_settings = request.render_settings;
    command->reply.emplace(std::move(reply_tx));
    launch_in_flight_ = true;
    if (!requests_.send(msg::Load{std::move(command)})) {
        launch_in_flight_ = false;
        return velor_utils::error(runner_->handle_request_disconnect());
    }
    auto reply = reply_rx.recv_timeout(load_model::kLaunchTimeout);
    launch_in_flight_ = false;
    // A timeout and a reply sender dropped without an answer both end here. The receiver is
    // destroyed on return, so a late reply cannot be taken for that of a later launch.
    if (!reply) {
        return velor_utils::error(RenderError::other(fmt::format(
            fmt::runtime(load_model::kLoadFailed), velor_utils::sync::recv_error_text(reply.error()))));
    }
    // Replaces the whole mirror with the service's view of the new model, so earlier selections
    // and active flags do not carry over. It also brings the scene_active keys that
    // SetCameraActive looks up.
    states_.required<camera::CameraStateManager>() = std::move(reply->camera_state);
    for (const auto& [name, entry] : reply->dynamic_textures) {
        const auto handle = names.handles.find(name);
        // A texture that got no placeholder above has no image here to update, so its entry is
        // passed over.
        if (handle == names.handles.end()) continue;
        asset::Image image = load_model::create_placeholder_image(entry);
        // Only a per-instance texture carries a tile layout; a shared one is a single image
        // without an atlas.
        if (entry.per_instance) {
            image.atlas = asset::AtlasLayout{entry.tile_width, entry.tile_height, entry.tiles_per_row, entry.tile_rows,
                                             entry.instance_count};
        }
        // The image is replaced under its existing id, so handles that get_texture_handle gave out
        // earlier now lead to the full-size image.
        images.replace(handle->second->id(), std::move(image));
    }
    velor_log::info(platform::kDesktopTarget, fmt::runtime(load_model::kLoaded));
    return {};
}

void RenderApp::set_main_camera(std::optional<camera::CameraKey> key) {
    // Without a key the default selection is sent; ChangeMainCamera::apply picks the system camera
    // for every kind but Scene.
    scene::MainCamera main;
    if (key) main = {scene::MainCamera::Kind::Scene, key->world, key->camera};
    queue_cmd(std::make_unique<camera::ChangeMainCamera>(main));
}

void RenderApp::set_camera_active(uint64_t world, uint64_t camera, bool active) {
    queue_cmd(std::make_unique<camera::SetCameraActive>(camera::CameraTarget{camera::CameraKey{world, camera}}, active));
}

void RenderApp::set_scene_camera_output(uint64_t camera, bool depth_only,
                                        korvane_scene_descriptor::visuals::Segmentation segmentation) {
    // This command has no client half, so it goes through queue_sync_cmd, as do the target and
    // view changes below. Commands that also update the mirror, such as SetCameraActive, go
    // through queue_cmd.
    queue_sync_cmd(std::make_unique<camera::SetSceneCameraOutput>(camera, depth_only, segmentation));
}

void RenderApp::set_scene_camera_target(uint64_t camera, const velorin::plugins::camera::Camera& record) {
    queue_sync_cmd(std::make_unique<camera::SetSceneCameraTarget>(camera, record));
}

void RenderApp::set_system_camera_active(bool active) {
    // An empty CameraTarget means the system camera, so one command type serves both kinds of
    // camera.
    queue_cmd(std::make_unique<camera::SetCameraActive>(camera::CameraTarget{}, active));
}

void RenderApp::set_system_camera_pose(std::optional<std::array<float, 3>> position,
                                       std::optional<std::array<float, 4>> rotation) {
    queue_cmd(std::make_unique<camera::ChangeSystemCameraPose>(camera::SystemPose{position, rotation}));
}

void RenderApp::set_system_camera_view(const camera::OrbitView& view) {
    queue_sync_cmd(std::make_unique<camera::ChangeSystemCameraView>(view));
}

capture::CaptureTask RenderApp::capture_system_camera() {
    // Index 0 is the only one req_capture accepts for the system camera.
    return states_.required<capture::Captures>().req_capture(capture::CaptureTarget::system(0));
}

capture::CaptureTask RenderApp::capture(const capture::CaptureTarget& target) {
    // The request leaves with the next sync. Keep the returned task until the result is taken,
    // because destroying it makes Captures discard the entry along with its answer.
    return states_.required<capture::Captures>().req_capture(target);
}

capture::CaptureTask RenderApp::capture_scene_camera(uint64_t world, uint64_t camera) {
    return states_.required<capture::Captures>().req_capture(capture::CaptureTarget::scene(world, camera));
}

}  // namespace velor_render::client
