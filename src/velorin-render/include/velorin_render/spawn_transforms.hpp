#pragma once
// Placements of spawned visuals and lights as translation, rotation and
// per-axis scale (scale first, then rotation, then translation).

#include <optional>
#include <utility>

#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "korvane_scene_descriptor/visuals/light.hpp"
#include "velor_pbr/transform.hpp"
#include "velor_utils/result.hpp"

namespace velorin_render {

struct Transform {
    velor_pbr::Vec3 translation = velor_pbr::Vec3::zero();
    velor_pbr::Quat rotation = velor_pbr::Quat::identity();
    velor_pbr::Vec3 scale{{1.0f, 1.0f, 1.0f}};

    velor_pbr::Mat4 matrix() const { return velor_pbr::compose(translation, rotation, scale); }
};

// At the light's position, turned by the shortest arc from -Z onto its
// direction; fails like convert_light for a direction too short to aim.
velor_utils::Result<Transform> light_transform(const korvane_scene_descriptor::visuals::Light& light);

// An affine map as one transform, or, for a general linear part, an inner
// transform (no translation) and the outer one that carries the translation:
// outer applied after inner. The decomposition's error comes back unchanged.
velor_utils::Result<std::pair<Transform, std::optional<Transform>>> lower_affine_transform(
    const korvane_scene_descriptor::tools::affine_trans::AffineTransform& affine);

}  // namespace velorin_render
