#pragma once
// Which camera the window shows, and the scene-instance entities of the
// current spawn in world order (written by every spawn); the camera
// commands that switch the main camera and turn cameras on and off.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_app/ecs/entity.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_utils/result.hpp"

namespace dazoduda::render {

struct SystemCameraIndex {
    bool operator==(const SystemCameraIndex&) const = default;
};
struct SceneCameraIndex {
    uint64_t scene_index = 0;
    uint64_t camera_index = 0;
    bool operator==(const SceneCameraIndex&) const = default;
};
using MainCameraIndex = std::variant<SystemCameraIndex, SceneCameraIndex>;

struct RenderWorld {
    MainCameraIndex main_camera = SystemCameraIndex{};
    std::vector<velor_app::Entity> scenes;  // world order
};

// Whether a camera may render at all.
struct CameraEnabled {
    bool enabled = true;
};
// Marks the spawn's free camera that sees every world.
using SystemCamera = render_toolkit::render_utils::SystemCamera;

inline constexpr std::string_view kLogTarget = "dazoduda::render";
inline constexpr std::string_view kRenderWorldMissing = "Resource does not exist: dazoduda::render::RenderWorld";
inline constexpr std::string_view kMissingSystemCamera = "missing system camera";
inline constexpr std::string_view kInvalidSceneEntity = "invalid scene entity";
inline constexpr std::string_view kInvalidCameraEntity = "invalid camera entity";
inline constexpr std::string_view kIndexOutOfRange = "camera {} of scene {} is out of range: {} scenes, {} cameras";
inline constexpr std::string_view kNotWindowCamera = "The main camera must be a managed Window camera. Switch failed.";

// The camera entity of a Scene index; indices outside the lists fail.
velor_utils::Result<velor_app::Entity> scene_camera_entity(const velor_app::World& world, const RenderWorld& render_world,
                                                           const SceneCameraIndex& index);

// With an active viewport the viewport is rebound; otherwise the main
// camera changes, the previous one stops rendering and the target renders
// when enabled. A failure changes nothing.
velor_utils::Result<void> switch_main_camera(velor_app::World& world, const MainCameraIndex& target);
velor_utils::Result<void> change_camera_state(velor_app::World& world, const SceneCameraIndex& camera, bool enabled);
void change_system_camera_state(velor_app::World& world, bool enabled);

}  // namespace dazoduda::render
