#include "render_toolkit/render_utils/bake.hpp"

#include <cmath>

namespace render_toolkit::render_utils::bake {

using velor_app::render::EnvironmentMapLight;
using velor_app::render::LightProbe;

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
        if (!(std::abs(local[k]) <= 0.5f * std::abs(probe.scale[k]))) return false;
    }
    return true;
}

const EnvironmentMapLight* probe_light_at(const velor_app::World& world, Vec3 point) {
    const EnvironmentMapLight* found = nullptr;
    float smallest = INFINITY;
    for (const velor_app::Entity e : world.with<LightProbe, Transform, EnvironmentMapLight>()) {
        const Transform& t = *world.get<Transform>(e);
        if (!probe_volume_holds(t, point)) continue;
        const float volume = std::abs(t.scale[0] * t.scale[1] * t.scale[2]);
        if (volume < smallest) {
            smallest = volume;
            found = world.get<EnvironmentMapLight>(e);
        }
    }
    return found;
}

}  // namespace render_toolkit::render_utils::bake
