#pragma once
// The render client: the object through which a program drives its render
// service. It owns the client ends of the channels, the client states and
// systems that collect what the service must learn at the next
// synchronisation, and the runner on which the service's end is observed.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/visuals/camera.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/command.hpp"
#include "velor_render/event_buffer.hpp"
#include "velor_render/framework/state.hpp"
#include "velor_render/framework/system.hpp"
#include "velor_render/load_model.hpp"
#include "velor_render/msg.hpp"
#include "velor_render/options.hpp"
#include "velor_render/platform.hpp"
#include "velor_render/render_error.hpp"
#include "velor_render/service.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_core/data/instance_state.hpp"

namespace velor_render::client {

inline constexpr std::string_view kDispatchFailed = "Failed to dispatch render task to main thread";
inline constexpr std::string_view kUsingMainThread =
    "Using main thread dispatcher for render service (macOS EventLoop requirement)";
inline constexpr std::string_view kNoExportBuffer = "Could not get export buffer.";
inline constexpr std::string_view kNoExportIndex = "Could not read export buffer with index :{}";
inline constexpr std::string_view kFailedBuildBuffer = "FailedBuildBuffer: {}";
inline constexpr auto kStartDelay = std::chrono::seconds(1);
inline constexpr auto kInitWait = std::chrono::seconds(2);

class RenderApp {
public:
    // Starts the service on its own thread (or the main thread's dispatcher) and waits about 1 s.
    static std::unique_ptr<RenderApp> start(options::AppOptions options, service::ServiceConfig config = {});
    ~RenderApp();
    RenderApp(const RenderApp&) = delete;
    RenderApp& operator=(const RenderApp&) = delete;

    void close();
    bool is_closed() const { return runner_->is_finished(); }

    // One synchronisation; the three forms differ in what the service learns of the worlds.
    velor_utils::Result<void, RenderError> sync_poses(std::vector<scene::Pose7> link_poses,
                                                      bool wait_captures = false);
    velor_utils::Result<void, RenderError> sync_worlds(const velorin_core::model::Model& model,
                                                       std::span<const velorin_core::data::InstanceState* const> worlds,
                                                       bool wait_captures = false, bool geom_visuals = false);
    velor_utils::Result<void, RenderError> sync(bool wait_captures = false);
    void try_recv();
    // The command's client effect at once, then it waits in the queue.
    template <class C>
    void queue_cmd(std::unique_ptr<C> command) {
        command->apply_to_client(states_);
        states_.required<command::CommandQueue>().commands.push_back(std::move(command));
    }
    void queue_sync_cmd(command::SyncCommandBox command) {
        states_.required<command::CommandQueue>().commands.push_back(std::move(command));
    }

    // Visibility.
    void set_group_visibility(uint32_t group, bool visible);
    void set_all_scenes(bool visible);
    void set_batch_scenes(std::vector<uint64_t> indices, bool visible);
    bool is_multi_world() const;

    // Export buffers and texture names.
    velor_utils::Result<void, RenderError> load_export_buffers();
    velor_utils::Result<velor_gpu::ExportedBuffer, std::string> read_export_buffers(uint64_t index) const;
    std::optional<asset::Handle> get_texture_handle(std::string_view name) const;

    // Blocks until the service answers, at most 15 s.
    velor_utils::Result<void, RenderError> launch(const load_model::LaunchRequest& request);

    // Cameras.
    void set_main_camera(std::optional<camera::CameraKey> camera);
    void set_camera_active(uint64_t world, uint64_t camera, bool active);
    // Model camera `camera`'s output in every world: depth, segmentation ids (coloured or plain) or colour.
    void set_scene_camera_output(uint64_t camera, bool depth_only,
                                 korvane_scene_descriptor::visuals::Segmentation segmentation);
    // Model camera `camera`'s render target in every world, as `record` has it, in the record's output.
    void set_scene_camera_target(uint64_t camera, const velorin::plugins::camera::Camera& record);
    void set_system_camera_active(bool active);
    void set_system_camera_pose(std::optional<std::array<float, 3>> position,
                                std::optional<std::array<float, 4>> rotation);
    void set_system_camera_view(const camera::OrbitView& view);
    capture::CaptureTask capture_system_camera();
    capture::CaptureTask capture_scene_camera(uint64_t world, uint64_t camera);
    capture::CaptureTask capture(const capture::CaptureTarget& target);

    framework::state::ClientStateRegistry& states() { return states_; }
    const framework::state::ClientStateRegistry& states() const { return states_; }

private:
    RenderApp() = default;
    velor_utils::Result<void, RenderError> sync_inner(bool wait_captures);
    bool lidar_points_visible() const;

    platform::RequestSender requests_;
    velor_utils::sync::Receiver<command::ServiceEventBox> events_;
    velor_utils::sync::Receiver<msg::InitMessage> init_;
    std::unique_ptr<platform::PlatformRunner> runner_;
    event_buffer::EventBuffer event_buffer_;
    framework::state::ClientStateRegistry states_;
    framework::system::ClientSystemRegistry systems_;
    bool launch_in_flight_ = false;
    uint64_t next_load_id_ = 1;
};

}  // namespace velor_render::client
