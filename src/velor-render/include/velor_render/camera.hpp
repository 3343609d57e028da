#pragma once
// The cameras as the client controls them: the client's mirror of their
// state, the commands that switch, move and orbit them on the viewer core's
// cameras, and the service's report of the system camera's pose.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane_scene_descriptor/visuals/camera.hpp"
#include "velorin/plugins/camera.hpp"
#include "velor_render/command.hpp"
#include "velor_render/scene.hpp"

namespace velor_render::camera {

using scene::MainCamera;
using scene::Pose7;

inline constexpr std::string_view kCameraTarget = "velor_render::camera";
inline constexpr std::string_view kUnknownSceneCamera = "scene camera ({}, {}) is not in the loaded scene; ignored";
inline constexpr std::string_view kFewCameraPoses =
    "{} camera poses cover {} of {} instances; the others keep their cameras";
inline constexpr std::string_view kMainCameraMissing = "main camera ({}, {}) does not exist; the window keeps its camera";
inline constexpr std::string_view kSwitchMainCamera = "dazoduda::command::SwitchMainCameraCmd";
inline constexpr std::string_view kChangeCameraState = "dazoduda::command::ChangeCameraStateCmd";

struct CameraKey {
    uint64_t world = 0;
    uint64_t camera = 0;
    bool operator==(const CameraKey&) const = default;
};
struct CameraKeyHash {
    size_t operator()(const CameraKey& k) const { return std::hash<uint64_t>()(k.world * 0x9E3779B97F4A7C15ull ^ k.camera); }
};

struct CameraStateManager {
    static constexpr std::string_view kTypePath = "velor_render::camera::CameraStateManager";
    MainCamera main_camera;
    std::array<float, 3> system_position{0.0f, 0.0f, 0.0f};
    std::array<float, 4> system_rotation{0.0f, 0.0f, 0.0f, 1.0f};
    bool system_active = true;
    std::unordered_map<CameraKey, bool, CameraKeyHash> scene_active;
    bool multi_world = false;
};

struct CameraTarget {
    std::optional<CameraKey> scene;  // none: the system camera
};

class ChangeMainCamera final : public command::SyncCommand, public command::ClientCommand {
public:
    explicit ChangeMainCamera(MainCamera c) : camera(c) {}
    void apply(ServiceWorld& world) override;
    void apply_to_client(command::ClientStateRegistry& states) const override;
    MainCamera camera;
};

class SetCameraActive final : public command::SyncCommand, public command::ClientCommand {
public:
    SetCameraActive(CameraTarget t, bool a) : target(t), active(a) {}
    void apply(ServiceWorld& world) override;
    void apply_to_client(command::ClientStateRegistry& states) const override;
    CameraTarget target;
    bool active;
};

// A model camera's output (depth, segmentation ids or colour) on its copy in
// every world, as a launch gives it: only a camera drawn into an image takes
// depth or ids.
class SetSceneCameraOutput final : public command::SyncCommand {
public:
    SetSceneCameraOutput(uint64_t c, bool d, korvane_scene_descriptor::visuals::Segmentation s)
        : camera(c), depth_only(d), segmentation(s) {}
    void apply(ServiceWorld& world) override;
    uint64_t camera;
    bool depth_only;
    korvane_scene_descriptor::visuals::Segmentation segmentation;
};

// A model camera's render target (the window, or an image of its size) on
// its copy in every world, in the output `record` names.
class SetSceneCameraTarget final : public command::SyncCommand {
public:
    SetSceneCameraTarget(uint64_t c, velorin::plugins::camera::Camera r) : camera(c), record(std::move(r)) {}
    void apply(ServiceWorld& world) override;
    uint64_t camera;
    velorin::plugins::camera::Camera record;
};

struct SystemPose {
    std::optional<std::array<float, 3>> position;
    std::optional<std::array<float, 4>> rotation;
};

class ChangeSystemCameraPose final : public command::SyncCommand, public command::ClientCommand {
public:
    explicit ChangeSystemCameraPose(SystemPose p) : pose(p) {}
    void apply(ServiceWorld& world) override;
    void apply_to_client(command::ClientStateRegistry& states) const override;
    SystemPose pose;
};

struct OrbitView {
    std::array<float, 3> look_at{0.0f, 0.0f, 0.0f};
    float distance = 1.0f;
    float elevation = 0.0f;  // degrees; negative: above the point, looking down
    float azimuth = 0.0f;    // degrees about world Z
};

class ChangeSystemCameraView final : public command::SyncCommand {
public:
    explicit ChangeSystemCameraView(OrbitView v) : view(v) {}
    void apply(ServiceWorld& world) override;
    OrbitView view;
};

class SyncSceneCameraPoseToVisual final : public command::SyncCommand {
public:
    explicit SyncSceneCameraPoseToVisual(std::vector<Pose7> p) : poses(std::move(p)) {}
    void apply(ServiceWorld& world) override;
    std::vector<Pose7> poses;
};

// Service to client: the system camera's pose after it moved.
class SetSystemCameraPose final : public command::ServiceEvent {
public:
    explicit SetSystemCameraPose(SystemPose p) : pose(p) {}
    void apply(command::ClientStateRegistry& states, event_buffer::EventBuffer& buffer) override;
    SystemPose pose;
};

}  // namespace velor_render::camera
