#pragma once
// Light probes: a box of the scene lit by its own environment cubes in place
// of the scene's. spawn_probe queues one probe entity; probe_light_at finds
// the probe whose volume holds a point (the smallest, when volumes nest).
// For a renderer without an application loop, scene_probe_lights makes the
// same probes from the scene's decoded textures.
//
//     spawn_probe(commands, diffuse, specular, {0, 0, 1}, {2, 2, 2}, 1000.0f);
//     if (const auto* light = probe_light_at(world, camera_position)) ...

#include <span>
#include <vector>

#include "render_toolkit/camera.hpp"
#include "velor_app/ecs/commands.hpp"
#include "velor_app/render/components.hpp"
#include "velor_pbr/scene.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_render/material_creation.hpp"

namespace render_toolkit::render_utils::bake {

// An entity with Transform {position, identity rotation, scale}, LightProbe
// and EnvironmentMapLight {diffuse, specular, intensity, identity rotation,
// also lighting the diffuse part of lightmapped meshes}; returned at once,
// its components inserted when the commands are applied.
velor_app::Entity spawn_probe(velor_app::Commands& commands, velor_app::render::ImageHandle diffuse,
                              velor_app::render::ImageHandle specular, Vec3 position, Vec3 scale, float intensity);

// Where a scene probe stands: its box's centre and sides, in the scene's frame.
struct ProbePlacement {
    Vec3 position = Vec3::zero();
    Vec3 scale = Vec3::zero();
    bool operator==(const ProbePlacement&) const = default;
};

// Triggered once per scene spawn with the placement of every probe of the
// model, in the model's order, spawned or not (a probe without a loaded
// texture still stands where a probe is wanted).
struct SaveProbeInfoEvent {
    std::vector<ProbePlacement> probes;
};

// The placements of the model's probes; none without visuals.
std::vector<ProbePlacement> probe_placements(const velorin_core::model::Model& model);

// Whether a point lies in the probe volume of a transform (its unit cube, edges included).
bool probe_volume_holds(const Transform& probe, Vec3 point);

// The environment light of the smallest probe whose volume holds `point`; none outside every probe.
const velor_app::render::EnvironmentMapLight* probe_light_at(const velor_app::World& world, Vec3 point);

// A probe of a scene drawn without an application loop.
struct ProbeLight {
    Transform volume;
    velor_pbr::EnvironmentLight light;
};

// The model's probes whose texture is decoded, each with the scene's diffuse
// cube and its texture as specular cube, at the scene's environment-map
// intensity; none without the scene's diffuse cube (as the scene spawn).
std::vector<ProbeLight> scene_probe_lights(const velorin_core::model::Model& model,
                                           const velorin_render::TextureTable& textures);

// The light of the smallest of `probes` whose volume holds `point`; none outside every one.
const velor_pbr::EnvironmentLight* probe_light_at(std::span<const ProbeLight> probes, Vec3 point);

// The renderer's probe of a probe volume (its translation and scale; the
// renderer's boxes lie along the scene axes, as spawned probes do).
velor_pbr::LightProbe frame_probe(const Transform& volume, const velor_pbr::EnvironmentLight& light);

// Says, as a warning, that probes past the renderer's velor_pbr::kMaxLightProbes
// light nothing; silent for a scene within it.
void warn_of_probes_past_limit(size_t probe_count);

// The renderer's probes of `probes`, the first velor_pbr::kMaxLightProbes of them,
// which light the instances inside their boxes.
std::vector<velor_pbr::LightProbe> frame_probes(std::span<const ProbeLight> probes);

}  // namespace render_toolkit::render_utils::bake
