#pragma once
// The cameras' render layers recomputed from the mask of visible display
// groups: the system camera sees those groups of every world, each scene
// camera those of its own world (velor_pbr's layer mapping). Hiding a group
// changes only the cameras, never the geometry.

#include <cstdint>
#include <string_view>

#include "velor_app/ecs/world.hpp"

namespace render_toolkit::render_utils {

inline constexpr std::string_view kSceneCameraWithoutWorld = "scence camera without world id";

// Groups are the set bits of `visible_mask` below `group_count`; the world
// count is the number of spawned worlds (SceneMeta roots). Without exactly
// one system camera the system camera is left alone. A scene camera outside
// every spawned world is a broken invariant of the spawn.
void update_cameras_render_layers(velor_app::World& world, uint32_t visible_mask, uint32_t group_count);

}  // namespace render_toolkit::render_utils
