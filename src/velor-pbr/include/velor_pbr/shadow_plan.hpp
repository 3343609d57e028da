#pragma once
// Which lights of a view cast shadows and from where: up to four cascades
// of a directional light (orthographic, each over one slice of the view's
// depth, as far as the scene reaches), one layer per spot light (a
// perspective through the cone), six per point light (one per cube face, in
// the order +X, -X, +Y, -Y, +Z, -Z).

#include <array>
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
    // Directional lights: the far view depth of each cascade (past the last,
    // no shadow) and the world size of its texels.
    std::array<float, 4> cascade_far{};
    std::array<float, 4> cascade_texel{};
    // World size of one shadow texel per unit of distance from the light (point and spot lights).
    float texel = 0.0f;
};

struct ShadowPlan {
    std::vector<ShadowLayer> layers;
    std::vector<LightShadow> lights;  // one per light
};

// Every array image may hold this many layers on any device.
inline constexpr uint32_t kMaxShadowLayers = 256;
// Up to this many layers take the full map size; past it the layers shrink so
// that all of them together hold no more texels than these would.
inline constexpr uint32_t kFullSizeShadowLayers = 16;

// The side of each of `layers` layers for a map of `map_size`: the full size
// up to kFullSizeShadowLayers, then the largest within their texel budget.
uint32_t shadow_layer_size(uint32_t layers, uint32_t map_size);

// Cascades of directional lights: bounds growing geometrically from the
// first far bound to the maximum distance; each cascade starts a share
// (the overlap) before the previous one ends.
struct CascadeSettings {
    uint32_t count = 4;
    float minimum_distance = 0.01f;
    float maximum_distance = 150.0f;
    float first_far_bound = 10.0f;
    float overlap = 0.2f;
};

struct ShadowView {
    Vec3 position = Vec3::zero();
    Quat rotation = Quat::identity();  // looks along its -Z
    float fovy = 0.785398f;
    float aspect = 1.0f;
};

// lights: the view's lights, in the frame's frame (offsets applied); the
// scene sphere bounds what the view sees. Lights past kMaxShadowLayers
// layers go unshadowed. map_size: the side of every layer (see shadow_layer_size).
ShadowPlan plan_shadows(std::span<const Light> lights, const ShadowView& view, const Vec3& scene_center,
                        float scene_radius, uint32_t map_size, const CascadeSettings& cascades = {});

}  // namespace velor_pbr
