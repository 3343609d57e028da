#pragma once
// Scene ray casts: the collider of one world that a ray hits first, from the
// current link poses. Every enabled collider with a runtime shape is cast
// exactly, in index order; equal distances keep the lower index. Planes are
// hit from either side. A world holding its own collider records is cast
// against those shapes, local poses and enabled flags.

#include <cstdint>
#include <optional>
#include <span>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_raycast {

using korvane_math::Vec3;

struct RaycastInfo {
    Vec3 origin;
    Vec3 direction;  // unit; distances are in its lengths
    float max_distance;
    bool enable_inside_hit = false;  // a ray starting inside a solid shape hits it at distance 0
};

struct RaycastResult {
    uint64_t collider;
    float distance;
    Vec3 normal;  // world surface normal at the hit
};

std::optional<RaycastResult> cast_closest(const velorin_core::model::Model& model,
                                          const velorin_core::data::InstanceState& data, const RaycastInfo& query);

// The same, except that the colliders in `excluded` (sorted ascending) are never hit.
std::optional<RaycastResult> cast_closest_filtered(const velorin_core::model::Model& model,
                                                   const velorin_core::data::InstanceState& data,
                                                   const RaycastInfo& query, std::span<const uint64_t> excluded);

}  // namespace velorin_raycast
