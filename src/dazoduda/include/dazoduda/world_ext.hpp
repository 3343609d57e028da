#pragma once
// World access for the render service's commands: the system camera and
// each world's scene visualization, and moving or orbiting the system
// camera. Without exactly one system camera the setters do nothing.

#include <cstdint>
#include <optional>

#include "dazoduda/scene.hpp"
#include "korvane_math/vec.hpp"
#include "velor_app/ecs/world.hpp"

namespace dazoduda::world_ext {

inline constexpr float kMinOrbitRadius = 0.05f;

// The entity of the one system camera; none when there is none or several.
std::optional<velor_app::Entity> get_system_camera_entity(const velor_app::World& world);
// The visualization of the world at that index of the spawn; none past the scenes.
const scene::SceneVisualization* get_scene_visualization(const velor_app::World& world, uint64_t world_index);

// Sets the given parts of the system camera's transform; its orbit controller keeps its state.
void set_system_camera_pose(velor_app::World& world, const std::optional<korvane_math::Vec3>& position,
                            const std::optional<korvane_math::Quat>& rotation);

// Orbits the system camera around `look_at` at that distance (at least
// kMinOrbitRadius), elevation and azimuth (degrees), written at once and
// into its controller so that later drags continue from there.
void set_system_camera_view(velor_app::World& world, const korvane_math::Vec3& look_at, float distance,
                            float elevation, float azimuth);

}  // namespace dazoduda::world_ext
