#include "velor_pbr/shadow_plan.hpp"

#include <algorithm>
#include <cmath>

namespace velor_pbr {

ShadowPlan plan_shadows(std::span<const Light> lights, const Vec3& center, float radius, uint32_t map_size) {
    ShadowPlan plan;
    plan.lights.resize(lights.size());
    const float size = static_cast<float>(map_size);
    for (uint32_t i = 0; i < lights.size(); ++i) {
        const Light& light = lights[i];
        if (!light.shadows) continue;
        const uint32_t count = light.kind == LightKind::Point ? 6 : 1;
        if (plan.layers.size() + count > kMaxShadowLayers) continue;
        LightShadow& shadow = plan.lights[i];
        shadow.first_layer = static_cast<uint32_t>(plan.layers.size());
        shadow.layer_count = count;
        switch (light.kind) {
            case LightKind::Directional: {
                const Vec3 eye = center - (2.0f * radius) * light.direction;
                const Mat4 view = rigid_inverse(eye, rotation_from_negative_z(light.direction));
                plan.layers.push_back({orthographic_reversed(radius, radius, radius, 3.0f * radius) * view, i});
                shadow.texel = 2.0f * radius / size;
                break;
            }
            case LightKind::Spot: {
                // The cone's full width, kept short of a half turn.
                const float fov = std::min(2.0f * light.outer_angle, 3.0f);
                const Mat4 view = rigid_inverse(light.position, rotation_from_negative_z(light.direction));
                plan.layers.push_back(
                    {perspective_infinite_reversed(fov, 1.0f, light.shadow_near) * view, i});
                shadow.texel = 2.0f * std::tan(0.5f * fov) / size;
                break;
            }
            case LightKind::Point: {
                const Mat4 projection = perspective_infinite_reversed(1.5707963f, 1.0f, light.shadow_near);
                for (int axis = 0; axis < 3; ++axis) {
                    for (float sign : {1.0f, -1.0f}) {
                        Vec3 d = Vec3::zero();
                        d[axis] = sign;
                        plan.layers.push_back(
                            {projection * rigid_inverse(light.position, rotation_from_negative_z(d)), i});
                    }
                }
                shadow.texel = 2.0f / size;
                break;
            }
        }
    }
    return plan;
}

}  // namespace velor_pbr
