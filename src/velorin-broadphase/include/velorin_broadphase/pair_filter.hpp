#pragma once
// The pair filter of the broad phase and the exhaustive pair list.
//
// Two colliders may touch when their groups meet each other's affinities,
// they hang on different links and neither link is the other's parent (the
// world link excepted). A parent is looked for past pass-through links, so
// that a body with several joints (a chain of links) still meets its
// parent body as its parent. Colliders of the world and of mocap frames all
// count as the world link's, so they never meet each other.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velorin_core/model/scene.hpp"

namespace velorin_broadphase {

using ColliderPair = std::pair<uint32_t, uint32_t>;

// The link a collider moves with; 0 (the world) for mocap frames.
uint64_t owner_link(const velorin_core::model::Collider& collider);

// The nearest ancestor of a link that is not a pass-through link; none for
// the world link (the link's body_parent, derived when the scene was built).
std::optional<uint64_t> body_parent(const velorin_core::model::LowPhyScene& scene, uint64_t link);

// The attachment rules alone: different links, neither the other's body
// parent unless it is the world. Explicit contact pairs obey these too.
bool attachments_may_touch(const velorin_core::model::LowPhyScene& scene, uint64_t a, uint64_t b);

// The attachment rules and the group and affinity masks.
bool may_collide(const velorin_core::model::LowPhyScene& scene, uint64_t a, uint64_t b);

// Every pair (a, b), a < b, that passes the filter, in ascending order of a then b.
void brute_force_pairs(const velorin_core::model::LowPhyScene& scene, std::vector<ColliderPair>& out);

}  // namespace velorin_broadphase
