#pragma once
// The host side of the shaders' records (shaders/view.glsl, pbr.frag): the
// same members in the same order, std140/std430 layouts of vec4 and mat4 only.

#include <array>
#include <cstdint>

#include "velor_pbr/scene.hpp"

namespace velor_pbr {

inline constexpr float kLightDirectional = 0.0f;
inline constexpr float kLightPoint = 1.0f;
inline constexpr float kLightSpot = 2.0f;

inline constexpr uint32_t kMaterialUnlit = 1u;
inline constexpr uint32_t kMaterialBaseTexture = 2u;
inline constexpr uint32_t kMaterialMetallicRoughnessTexture = 4u;
inline constexpr uint32_t kMaterialEmissiveTexture = 8u;
inline constexpr uint32_t kMaterialDoubleSided = 16u;
inline constexpr uint32_t kMaterialAlphaMask = 32u;
inline constexpr uint32_t kMaterialNormalTexture = 64u;
inline constexpr uint32_t kMaterialFlipNormalGreen = 128u;
inline constexpr uint32_t kMaterialDetailNormalTexture = 256u;

struct LightRecord {
    std::array<float, 4> position_range;
    std::array<float, 4> direction_kind;
    std::array<float, 4> color;
    std::array<float, 4> spot;    // cos outer, cos inner, first shadow layer + 1 (0: none), shadow texel
    std::array<float, 4> shadow;  // depth bias, normal bias, cascade count, radius (point and spot lights)
    std::array<float, 4> cascade_far;
    std::array<float, 4> cascade_texel;
};

struct ViewRecord {
    std::array<float, 16> view_projection;
    std::array<float, 4> camera_position;
    std::array<float, 4> camera_forward;
    std::array<float, 4> ambient;
    std::array<float, 4> clear_color;
    std::array<uint32_t, 4> counts;
    std::array<float, 4> shadow_params;   // shadow-map texel, material mip bias, unused x 2
    std::array<float, 16> environment_rotation;  // scene direction to cube direction
    std::array<float, 4> environment;           // intensity x exposure, specular mip levels, present, unused
    // The frame's light probes, as the environment above.
    std::array<std::array<float, 16>, kMaxLightProbes> probe_rotation;
    std::array<std::array<float, 4>, kMaxLightProbes> probe_environment;
    std::array<float, 4> fog_color;  // linear rgb, strength (0: no fog)
    std::array<float, 4> fog_range;  // start, end, unused x 2
};

struct DrawConstants {
    std::array<float, 16> model;
    uint32_t light_mask;  // bit b: the view's light light_base + b reaches the instance
    uint32_t light_base;
    uint32_t probe;  // 0: the view's environment; p: the frame's probe p - 1
    uint32_t padding;
};

struct MaterialRecord {
    std::array<float, 4> base_color;
    std::array<float, 4> emissive;
    std::array<float, 4> params;
    std::array<float, 4> uv_linear;
    std::array<float, 4> uv_offset;
    std::array<uint32_t, 4> flags;
    std::array<float, 4> detail;  // UV scale over the normal map's, strength, unused
    std::array<float, 4> specular_tint;  // linear rgb, unused
    std::array<float, 4> transmission;   // specular, diffuse, index of refraction, unused
};

static_assert(sizeof(ViewRecord) == 272 + 80 * kMaxLightProbes);
static_assert(kMaxLightProbes == 4, "view.glsl's MAX_LIGHT_PROBES sizes the probe arrays");
static_assert(sizeof(LightRecord) == 112);
static_assert(sizeof(DrawConstants) == 80);

// The G-buffer pass's draws also carry where the instance was in the view's
// previous frame (its model's first three rows), for the motion of its surfaces.
struct MotionDrawConstants {
    DrawConstants draw;
    std::array<float, 12> previous_model_rows;
};
static_assert(sizeof(MotionDrawConstants) == 128);  // the push-constant size every device offers
static_assert(sizeof(MaterialRecord) == 144);

}  // namespace velor_pbr
