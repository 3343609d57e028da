/*
 * Computes the world-space axis-aligned box around the colliders on an island's links. For each
 * link range it scans all the scene's colliders, moves the corners of each local bound by the
 * link's pose and widens the box to hold them.
 */
#include "velorin_core/algorithm/impulse_method/islanded/island_bounds.hpp"

#include <algorithm>
#include <limits>

#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::algorithm::impulse_method::islanded {

model::collider::Aabb compute_aabb(const IslandSolveReport& island, const model::Model& model,
                                   std::span<const korvane_math::spatial::PluckerTransform> link_poses) {
    constexpr float kMax = std::numeric_limits<float>::max();
    // Starts inverted so that the first point replaces both limits. If no collider contributes,
    // the box is returned this way, with min above max.
    model::collider::Aabb box{{{kMax, kMax, kMax}}, {{-kMax, -kMax, -kMax}}};
    const model::LowPhyScene& scene = model.get<model::LowPhyScene>();
    for (const auto& [first, end] : island.link_ranges) {
        for (const model::collider::Collider& collider : scene.colliders) {
            // Ranges are half-open: {2, 5} covers links 2, 3 and 4. The owner's index is compared
            // only once it is known to name a link.
            if (!collider.owner.is_link() || collider.owner.index < first || collider.owner.index >= end) continue;
            const std::optional<model::collider::Aabb> local = collider.compute_local_bound(model);
            if (!local) continue;
            // The rotated box's eight corners bound the collider in the world.
            const korvane_math::spatial::PluckerTransform& pose = link_poses[collider.owner.index];
            // The three bits of corner pick max or min per axis: corner 5 takes max x, min y and
            // max z.
            for (int corner = 0; corner < 8; ++corner) {
                const korvane_math::Vec3 point{{(corner & 1) ? local->max[0] : local->min[0],
                                                (corner & 2) ? local->max[1] : local->min[1],
                                                (corner & 4) ? local->max[2] : local->min[2]}};
                const korvane_math::Vec3 world = pose.transform_point(point);
                for (size_t axis = 0; axis < 3; ++axis) {
                    box.min[axis] = std::min(box.min[axis], world[axis]);
                    box.max[axis] = std::max(box.max[axis], world[axis]);
                }
            }
        }
    }
    return box;
}

}  // namespace velorin_core::algorithm::impulse_method::islanded
