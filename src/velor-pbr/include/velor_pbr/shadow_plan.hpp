#pragma once
// Which lights of a view cast shadows and from where: one layer of the
// shadow-map array per directional or spot light (orthographic over the
// view's bounding sphere, or a perspective through the cone), six per point
// light (one per cube face, in the order +X, -X, +Y, -Y, +Z, -Z).

#include <cstdint>
#include <span>
#include <vector>

#include "velor_pbr/scene.hpp"

namespace velor_pbr {

struct ShadowLayer {
    Mat4 view_projection;
    uint32_t light = 0;
};

struct LightShadow {
    uint32_t first_layer = 0;
    uint32_t layer_count = 0;  // 0: unshadowed
    // World size of one shadow texel: directional lights in world units,
    // the others per unit of distance from the light.
    float texel = 0.0f;
};

struct ShadowPlan {
    std::vector<ShadowLayer> layers;
    std::vector<LightShadow> lights;  // one per light
};

inline constexpr uint32_t kMaxShadowLayers = 16;

// lights: the view's lights, in the frame's frame (offsets applied). Lights
// past kMaxShadowLayers layers go unshadowed.
ShadowPlan plan_shadows(std::span<const Light> lights, const Vec3& scene_center, float scene_radius,
                        uint32_t map_size);

}  // namespace velor_pbr
