#pragma once
// The spawn's system camera: the one free camera (named "Free") that sees
// every world, driven by the pan-orbit controller and placed from the
// model's free-camera azimuth and elevation around its world bound, with a
// head light that shines where it looks, the scene's skybox and
// environment light, and distance fog in the scene's fog colour. Every spawn
// replaces the previous one.

#include <string>
#include <string_view>

#include "velor_app/ecs/world.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::visual {

inline constexpr std::string_view kLogTarget = "dazoduda::visual";
inline constexpr std::string_view kSystemCameraName = "Free";
// The exposure of a camera at EV100 9.7 (1 / (1.2 * 2^9.7)): a sunny-to-overcast day.
inline constexpr float kDaylightExposure = 1.0f / 998.7f;
// Where the system camera's distance fog starts and where it is complete.
inline constexpr float kFogStart = 100.0f;
inline constexpr float kFogEnd = 300.0f;
inline constexpr std::string_view kSystemCameraReplaced = "Default camera already exists, despawn it and spawn a new one";

// On the head light; it follows the system camera every frame.
struct CameraHeadLight {};
// The camera's display name.
struct CameraName {
    std::string name;
};

// Despawns every system camera and head light.
void despawn_system_camera(velor_app::World& world);

// Spawns the system camera and its head light for `model` (which must carry
// the compiler's world bound and camera model) and returns the camera.
velor_app::Entity spawn_system_camera(velor_app::World& world, const velorin_core::model::Model& model);

// Puts the head light at the main camera's pose, so that it lights what the
// window shows.
void follow_main_camera(velor_app::World& world);

}  // namespace dazoduda::visual
