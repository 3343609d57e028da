/*
 * Gathers candidate collider pairs by running the grid over the boxed colliders, then testing each
 * plane directly against those boxes; both sets are filtered by may_collide and returned sorted.
 */
#include "velorin_broadphase/grid_broad_phase.hpp"

#include <algorithm>
#include <cmath>

namespace velorin_broadphase {

void grid_broad_phase(const velorin_core::model::LowPhyScene& scene, std::span<const std::optional<WorldBox>> boxes,
                      std::span<const PlaneBound> planes, GridScratch& scratch, GridInfo& grid,
                      std::vector<ColliderPair>& out) {
    out.clear();
    scratch.items.clear();
    for (uint32_t c = 0; c < boxes.size(); ++c) {
        if (boxes[c].has_value()) scratch.items.push_back(c);
    }
    scratch.candidates.clear();
    grid_pairs(boxes, scratch.items, {}, grid, scratch.candidates);
    for (const ColliderPair& pair : scratch.candidates) {
        if (may_collide(scene, pair.first, pair.second)) out.push_back(pair);
    }
    for (const PlaneBound& plane : planes) {
        for (uint32_t c = 0; c < boxes.size(); ++c) {
            if (c == plane.collider || !boxes[c].has_value()) continue;
            // A NaN height (a diverged body) is no pair.
            const float margin = std::max(plane.margin, scene.colliders[c].margin);
            // The larger margin of the two decides: with 0.02 on the plane and 0.05 on the
            // collider, a box 0.04 above still pairs.
            if (!(height_above(plane, *boxes[c]) <= margin)) continue;
            if (!may_collide(scene, plane.collider, c)) continue;
            // The smaller index goes first, so plane 7 and collider 3 give {3, 7}.
            out.emplace_back(std::min(plane.collider, c), std::max(plane.collider, c));
        }
    }
    std::sort(out.begin(), out.end());
}

}  // namespace velorin_broadphase
