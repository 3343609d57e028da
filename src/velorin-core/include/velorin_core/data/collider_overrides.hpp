#pragma once
// ColliderAttrOverrides: one world's own copy of every collider's shape, pose
// and enabled flag, in the low scene's collider order. Collision reads it
// instead of the model's colliders once a world holds one.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::data::collider_overrides {

struct ColliderAttrs {
    model::collider::Shape shape;
    korvane_math::Quat rotation = korvane_math::Quat::identity();  // relative to the collider's owner
    korvane_math::Vec3 translation = korvane_math::Vec3::zero();
    bool enabled = true;
};

class ColliderAttrOverrides final : public DataImpl<ColliderAttrOverrides> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::data::collider_overrides::ColliderAttrOverrides";

    std::vector<ColliderAttrs> colliders;
    // The geometry-override record these colliders were last brought up to date with.
    uint64_t geom_override_id = 0;
    uint64_t geom_override_version = 0;

    static ColliderAttrOverrides from_scene(const model::scene::LowPhyScene& scene) {
        ColliderAttrOverrides out;
        out.colliders.reserve(scene.colliders.size());
        for (const auto& c : scene.colliders) out.colliders.push_back({c.shape, c.rotation, c.translation, c.enabled});
        return out;
    }
};

}  // namespace velorin_core::data::collider_overrides

namespace velorin_core::data {
using collider_overrides::ColliderAttrOverrides;
}  // namespace velorin_core::data
