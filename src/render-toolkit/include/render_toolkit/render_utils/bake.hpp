#pragma once
// Light probes: a box of the scene lit by its own environment cubes in place
// of the scene's. spawn_probe queues one probe entity; probe_light_at finds
// the probe whose volume holds a point (the smallest, when volumes nest).
//
//     spawn_probe(commands, diffuse, specular, {0, 0, 1}, {2, 2, 2}, 1000.0f);
//     if (const auto* light = probe_light_at(world, camera_position)) ...

#include "render_toolkit/camera.hpp"
#include "velor_app/ecs/commands.hpp"
#include "velor_app/render/components.hpp"

namespace render_toolkit::render_utils::bake {

// An entity with Transform {position, identity rotation, scale}, LightProbe
// and EnvironmentMapLight {diffuse, specular, intensity, identity rotation,
// also lighting the diffuse part of lightmapped meshes}; returned at once,
// its components inserted when the commands are applied.
velor_app::Entity spawn_probe(velor_app::Commands& commands, velor_app::render::ImageHandle diffuse,
                              velor_app::render::ImageHandle specular, Vec3 position, Vec3 scale, float intensity);

// Whether a point lies in the probe volume of a transform (its unit cube, edges included).
bool probe_volume_holds(const Transform& probe, Vec3 point);

// The environment light of the smallest probe whose volume holds `point`; none outside every probe.
const velor_app::render::EnvironmentMapLight* probe_light_at(const velor_app::World& world, Vec3 point);

}  // namespace render_toolkit::render_utils::bake
