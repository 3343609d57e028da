#pragma once
// The grid broad phase over every collider of a world: colliders with a world
// box are paired through the uniform grid, then every plane is paired with
// each collider whose box reaches within the larger of the two margins. Every pair passes
// the pair filter; the output is sorted ascending, as the exhaustive list is.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velorin_broadphase/grid.hpp"
#include "velorin_broadphase/pair_filter.hpp"

namespace velorin_broadphase {

// A plane collider in world axes: the points x with normal · x + offset = 0.
struct PlaneBound {
    uint32_t collider;
    Vec3 normal;
    float offset;
    float margin;
};

struct GridScratch {
    std::vector<uint32_t> items;
    std::vector<ColliderPair> candidates;
};

// `boxes[c]` is collider c's world box (absent for planes and shapes without one);
// `grid` is laid anew over them and left for the ray casts.
void grid_broad_phase(const velorin_core::model::LowPhyScene& scene, std::span<const std::optional<WorldBox>> boxes,
                      std::span<const PlaneBound> planes, GridScratch& scratch, GridInfo& grid,
                      std::vector<ColliderPair>& out);

// The signed height of the box's lowest corner above the plane.
inline float height_above(const PlaneBound& plane, const WorldBox& box) {
    float s = plane.offset;
    for (int k = 0; k < 3; ++k) s += plane.normal[k] * (plane.normal[k] >= 0.0f ? box.min[k] : box.max[k]);
    return s;
}

}  // namespace velorin_broadphase
