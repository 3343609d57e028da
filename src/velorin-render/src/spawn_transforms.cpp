/*
 * Turns scene lights and affine transforms into translation, rotation and scale, passing on errors
 * from the conversion or decomposition.
 */
#include "velorin_render/spawn_transforms.hpp"

#include "velorin_render/scene_lights.hpp"

namespace velorin_render {

// Reuses convert_light for its direction rules, so a zero direction still gives a valid pose;
// shadows are off because only position and direction are kept.
velor_utils::Result<Transform> light_transform(const korvane_scene_descriptor::visuals::Light& light) {
    auto converted = convert_light(light, {}, false);
    if (!converted) return velor_utils::error(converted.error());
    return Transform{converted->position, velor_pbr::rotation_from_negative_z(converted->direction)};
}

velor_utils::Result<std::pair<Transform, std::optional<Transform>>> lower_affine_transform(
    const korvane_scene_descriptor::tools::affine_trans::AffineTransform& affine) {
    const velor_pbr::Vec3 translation = affine.translation.value_or(velor_pbr::Vec3::zero());
    if (!affine.linear) return std::pair{Transform{translation}, std::optional<Transform>{}};
    auto parts = affine.linear->decompose_to_rotation_scale();
    if (!parts) return velor_utils::error(parts.error());
    if (!parts->outer) {
        return std::pair{Transform{translation, parts->rotation, parts->scale}, std::optional<Transform>{}};
    }
    // With an outer part, the first transform is applied before the second. The translation sits
    // on the outer one, as on the inner it would itself be rotated and scaled.
    return std::pair{Transform{velor_pbr::Vec3::zero(), parts->rotation, parts->scale},
                     std::optional<Transform>{Transform{translation, parts->outer->rotation, parts->outer->scale}}};
}

}  // namespace velorin_render
