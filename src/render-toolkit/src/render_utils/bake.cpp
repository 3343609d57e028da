/*
 * Handles light probes, which are boxes that light what they hold from their own environment maps.
 * Probes can live as world entities, made by spawn_probe, or as a plain list that
 * scene_probe_lights builds from a model and its loaded textures. Both forms share one lookup, in
 * which the smallest box holding a point wins, and frame_probes turns the list into a bounded set
 * for rendering.
 */
#include "render_toolkit/render_utils/bake.hpp"

#include <algorithm>
#include <cmath>

#include "render_toolkit/io/texture_loading.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "velor_log/log.hpp"
#include "velorin/compile/components.hpp"

namespace render_toolkit::render_utils::bake {

using velor_app::render::EnvironmentMapLight;
using velor_app::render::LightProbe;

// The box starts unrotated, and scale gives its full edge lengths, which is how probe_volume_holds
// reads it.
velor_app::Entity spawn_probe(velor_app::Commands& commands, velor_app::render::ImageHandle diffuse,
                              velor_app::render::ImageHandle specular, Vec3 position, Vec3 scale, float intensity) {
    const velor_app::Entity probe = commands.spawn();
    commands.insert(probe, Transform{position, Quat::identity(), scale});
    commands.insert(probe, LightProbe{});
    commands.insert(probe, EnvironmentMapLight{std::move(diffuse), std::move(specular), intensity,
                                               {0.0f, 0.0f, 0.0f, 1.0f}, true});
    return probe;
}

bool probe_volume_holds(const Transform& probe, Vec3 point) {
    // Into the probe's frame: undo translation, rotation, then scale per axis.
    const Quat& q = probe.rotation;
    const Vec3 local = Quat{-q.x, -q.y, -q.z, q.w}.rotation_matrix() * (point - probe.translation);
    for (int k = 0; k < 3; ++k) {
        // Compares with half the edge, faces included: a probe at x = 10 with scale 4 holds 8 to
        // 12. The absolute value allows mirrored scales, and the negated test makes a NaN count as
        // outside.
        if (!(std::abs(local[k]) <= 0.5f * std::abs(probe.scale[k]))) return false;
    }
    return true;
}

namespace {
// Of the items whose transform's volume holds the point, the smallest; none when none does.
template <class Item, class TransformOf>
const Item* smallest_holding(std::span<const Item> items, Vec3 point, TransformOf transform_of) {
    // The result points into items, so they must outlive its use.
    const Item* found = nullptr;
    float smallest = INFINITY;
    for (const Item& item : items) {
        const Transform& t = transform_of(item);
        if (!probe_volume_holds(t, point)) continue;
        const float volume = std::abs(t.scale[0] * t.scale[1] * t.scale[2]);
        // Strictly smaller, so of two equal volumes the earlier item stays.
        if (volume < smallest) {
            smallest = volume;
            found = &item;
        }
    }
    return found;
}
}  // namespace

const EnvironmentMapLight* probe_light_at(const velor_app::World& world, Vec3 point) {
    const auto probes = world.with<LightProbe, Transform, EnvironmentMapLight>();
    const velor_app::Entity* found = smallest_holding(std::span<const velor_app::Entity>(probes), point,
                                                      [&](velor_app::Entity e) -> const Transform& {
                                                          return *world.get<Transform>(e);
                                                      });
    // Leads to the component in the world and not to the local entity list, so it stays usable
    // after the return.
    return found != nullptr ? world.get<EnvironmentMapLight>(*found) : nullptr;
}

// Lists every probe of the model, even those without a texture, so positions in this list needn't
// match those from scene_probe_lights.
std::vector<ProbePlacement> probe_placements(const velorin_core::model::Model& model) {
    std::vector<ProbePlacement> out;
    const auto* visuals = model.try_get<velorin::compile::Visuals>();
    if (visuals == nullptr) return out;
    for (const auto& probe : visuals->visual.probes) {
        const auto& p = probe.position;
        const auto& s = probe.scale;
        out.push_back({Vec3{{p[0], p[1], p[2]}}, Vec3{{s[0], s[1], s[2]}}});
    }
    return out;
}

std::vector<ProbeLight> scene_probe_lights(const velorin_core::model::Model& model,
                                           const velorin_render::TextureTable& textures) {
    std::vector<ProbeLight> out;
    const auto* visuals = model.try_get<velorin::compile::Visuals>();
    const auto diffuse = textures.find(io::kDiffuseEnvKey);
    // All probes share one diffuse map, so without it none can be built and the list stays empty.
    if (visuals == nullptr || diffuse == textures.end()) return out;
    for (const auto& probe : visuals->visual.probes) {
        // A probe with no texture, or with one that isn't in the table, is dropped without
        // affecting the others.
        if (!probe.texture) continue;
        const auto specular = textures.find(*probe.texture);
        if (specular == textures.end()) continue;
        const auto& p = probe.position;
        const auto& s = probe.scale;
        out.push_back({Transform{Vec3{{p[0], p[1], p[2]}}, Quat::identity(), Vec3{{s[0], s[1], s[2]}}},
                       velor_pbr::EnvironmentLight{diffuse->second.image, specular->second.image,
                                                   visuals->visual.env_map_intensity}});
    }
    // Counts the probes that were kept, not those the model names.
    warn_of_probes_past_limit(out.size());
    return out;
}

// Searches the whole span it is given, including probes past the limit that frame_probes applies.
const velor_pbr::EnvironmentLight* probe_light_at(std::span<const ProbeLight> probes, Vec3 point) {
    const ProbeLight* found =
        smallest_holding(probes, point, [](const ProbeLight& p) -> const Transform& { return p.volume; });
    return found != nullptr ? &found->light : nullptr;
}

// Passes on position and scale but no rotation; the volumes from scene_probe_lights have none to
// lose.
velor_pbr::LightProbe frame_probe(const Transform& volume, const velor_pbr::EnvironmentLight& light) {
    return velor_pbr::LightProbe{light, volume.translation, volume.scale, std::nullopt};
}

// Only reports: the cut itself happens in frame_probes, and a count equal to the limit stays
// quiet.
void warn_of_probes_past_limit(size_t probe_count) {
    if (probe_count <= velor_pbr::kMaxLightProbes) return;
    velor_log::warn(scene::kSceneTarget, "the scene has {} light probes; only the first {} light what they hold",
                    probe_count, velor_pbr::kMaxLightProbes);
}

std::vector<velor_pbr::LightProbe> frame_probes(std::span<const ProbeLight> probes) {
    std::vector<velor_pbr::LightProbe> out;
    // Taking the minimum matters because span::first must not be asked for more elements than
    // there are. Which probes remain depends on list order alone, not on size or distance.
    for (const ProbeLight& probe : probes.first(std::min<size_t>(probes.size(), velor_pbr::kMaxLightProbes))) {
        out.push_back(frame_probe(probe.volume, probe.light));
    }
    return out;
}

}  // namespace render_toolkit::render_utils::bake
