#pragma once
// The world box of an island's colliders, for marking expensive islands in viewers.

#include <span>

#include "korvane_math/spatial/transform.hpp"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_core/model/collider.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::algorithm::impulse_method::islanded {

// Box of every collider of the links in the report's link ranges, posed by link_poses
// (link in world); the inverted box (+max, −max) when the island has no collider.
model::collider::Aabb compute_aabb(const IslandSolveReport& island, const model::Model& model,
                                   std::span<const korvane_math::spatial::PluckerTransform> link_poses);

}  // namespace velorin_core::algorithm::impulse_method::islanded
