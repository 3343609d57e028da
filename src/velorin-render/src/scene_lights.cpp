/*
 * Converts scene-description lights and materials into the renderer's own structs. A light has its
 * direction checked and normalized, then is moved from its parent's frame into that of the
 * parent's pose, and last gets the fields of its variant alternative. Only an unusable direction
 * makes this fail; materials convert without an error path. Base and specular colors pass through
 * the sRGB decoding here, while light colors and emission are taken as they are.
 */
#include "velorin_render/scene_lights.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <variant>

#include "velor_pbr/tonemap.hpp"
#include "velor_utils/format.hpp"

namespace velorin_render {
namespace {

namespace kvr = korvane_scene_descriptor::visuals;
using velor_pbr::LightKind;
using velor_pbr::Vec3;

// Radians per degree: an outer angle of 45 becomes about 0.785.
constexpr float kDegrees = 0.017453292f;

// Divides by the norm first, so the quaternion may be off unit length but must not be zero.
Vec3 rotate(const velor_pbr::Quat& q, const Vec3& v) {
    const float n = q.norm();
    return velor_pbr::Quat{q.x / n, q.y / n, q.z / n, q.w / n}.rotation_matrix() * v;
}

}  // namespace

// Alpha is copied undecoded, since the sRGB curve applies to color channels only.
std::array<float, 4> linear_color(const std::array<float, 4>& srgb) {
    return {velor_pbr::srgb_to_linear(srgb[0]), velor_pbr::srgb_to_linear(srgb[1]),
            velor_pbr::srgb_to_linear(srgb[2]), srgb[3]};
}

velor_utils::Result<velor_pbr::Light> convert_light(const kvr::Light& light, const ParentPose& parent, bool shadows) {
    Vec3 direction = light.direction;
    const float length = korvane_math::norm(direction);
    // An exactly zero direction counts as unset and points down negative z. This test must come
    // before the length test, which would reject it.
    if (direction == Vec3::zero()) {
        // Written as a negated comparison so that a NaN length also lands in the error branch,
        // along with nonzero vectors too short to normalize reliably.
        direction = Vec3{{0.0f, 0.0f, -1.0f}};
    } else if (!(length > 1e-6f)) {
        return velor_utils::error(
            fmt::format(fmt::runtime(kInvalidDirection), velor_utils::format::debug(std::span<const float>(direction.data))));
    } else {
        direction = (1.0f / length) * direction;
    }
    velor_pbr::Light out;
    out.color = light.color;
    // Position takes the parent's rotation and translation; the direction below takes the rotation
    // alone, because moving a light does not turn it.
    out.position = rotate(parent.rotation, light.position) + parent.translation;
    out.direction = rotate(parent.rotation, direction);
    // Both the caller and the light must allow shadows.
    out.shadows = shadows && light.cast_shadows;
    std::visit(
        [&](const auto& desc) {
            using T = std::decay_t<decltype(desc)>;
            if constexpr (std::is_same_v<T, kvr::DirectionalLightDesc>) {
                out.kind = LightKind::Directional;
                out.intensity = desc.illuminance;
            } else if constexpr (std::is_same_v<T, kvr::SpotLightDesc>) {
                out.kind = LightKind::Spot;
                out.intensity = desc.intensity;
                out.range = desc.range;
                out.shadow_near = desc.shadow_map_near_z;
                out.outer_angle = desc.outer_angle * kDegrees;
                out.inner_angle = desc.inner_angle * kDegrees;
            } else if constexpr (std::is_same_v<T, kvr::PointLightDesc>) {
                out.kind = LightKind::Point;
                out.intensity = desc.intensity;
                out.radius = desc.radius;
                out.range = desc.range;
                out.shadow_near = desc.shadow_map_near_z;
                out.shadow_depth_bias = 0.08f;
                out.shadow_normal_bias = 0.6f;
            } else {
                // A spot light of 85 degrees standing in for the rectangle.
                out.kind = LightKind::Spot;
                // The intensity is scaled by 5 pi, so 2 becomes about 31.4. The angles below are
                // already in radians, 85 degrees outer and 80 inner, and so skip kDegrees.
                out.intensity = desc.intensity * std::numbers::pi_v<float> * 5.0f;
                out.range = desc.range;
                out.shadow_near = desc.shadow_map_near_z;
                out.outer_angle = 1.4835298f;
                out.inner_angle = 1.3962634f;
            }
        },
        light.type_);
    return out;
}

velor_pbr::Material convert_material(const kvr::Material& material) {
    velor_pbr::Material out;
    out.base_color = linear_color(material.color.rgba);
    // Emission is scaled without sRGB decoding, and the loop covers the fourth component too.
    for (int k = 0; k < 4; ++k) out.emissive[k] = material.emissive.rgba[k] * material.emissive_intensity;
    out.perceptual_roughness = material.roughness;
    out.metallic = material.metallic;
    out.reflectance = material.reflectance;
    const std::array<float, 4> tint = linear_color(material.specular_color.rgba);
    out.specular_tint = {tint[0], tint[1], tint[2]};
    out.ior = material.ior;
    // One source value drives both specular and diffuse transmission.
    out.specular_transmission = material.transmisive;
    out.diffuse_transmission = material.transmisive;
    out.double_sided = material.both_side;
    out.cast_shadows = material.cast_shadow;
    out.depth_bias = static_cast<float>(material.depth_bias);
    out.flip_normal_green = material.flip_tangent_v;
    using AlphaVariant = std::variant<kvr::alpha_mode::Opaque, kvr::alpha_mode::Mask, kvr::alpha_mode::Blend,
                                      kvr::alpha_mode::Multiply>;
    const AlphaVariant& alpha = material.alpha_mode;
    // Opaque has no branch and leaves the default alpha mode of the output; only Mask carries a
    // cutoff.
    if (const auto* mask = std::get_if<kvr::alpha_mode::Mask>(&alpha)) {
        out.alpha_mode = velor_pbr::AlphaMode::Mask;
        out.alpha_cutoff = mask->value;
    } else if (std::holds_alternative<kvr::alpha_mode::Blend>(alpha)) {
        out.alpha_mode = velor_pbr::AlphaMode::Blend;
    } else if (std::holds_alternative<kvr::alpha_mode::Multiply>(alpha)) {
        out.alpha_mode = velor_pbr::AlphaMode::Multiply;
    }
    // u' = s.x u + t.x; v' = f s.y v + (o + f t.y), f = -1 and o = 1 from the bottom left.
    const std::array<float, 2> s = material.tex_uniform ? material.tex_repeat : std::array<float, 2>{1.0f, 1.0f};
    const std::array<float, 2>& t = material.tex_translation;
    const bool bottom_left = material.tex_origin == kvr::TexcoordOrigin::BottomLeft;
    const float f = bottom_left ? -1.0f : 1.0f;
    const float o = bottom_left ? 1.0f : 0.0f;
    // From the bottom left with a v repeat of 2 and a v translation of 0.25, v = 0.1 gives -0.2 +
    // 0.75 = 0.55, which is 1 minus the unflipped 0.45.
    out.uv_linear = {s[0], 0.0f, 0.0f, f * s[1]};
    out.uv_offset = {t[0], o + f * t[1]};
    return out;
}

}  // namespace velorin_render
