#include "velorin_broadphase/kept_pairs.hpp"

#include <algorithm>
#include <cstring>

namespace velorin_broadphase {

namespace {

WorldBox fattened(const WorldBox& box) {
    const Vec3 side = box.max - box.min;
    const float grow = kKeptPairsFattening * std::max({side[0], side[1], side[2]});
    const Vec3 g{{grow, grow, grow}};
    return {box.min - g, box.max + g};
}

// NaN is inside nothing.
bool inside(const WorldBox& box, const WorldBox& fat) {
    for (size_t k = 0; k < 3; ++k) {
        if (!(box.min[k] >= fat.min[k] && box.max[k] <= fat.max[k])) return false;
    }
    return true;
}

bool same_plane(const PlaneBound& a, const PlaneBound& b) {
    return a.collider == b.collider && std::memcmp(&a.normal, &b.normal, sizeof(Vec3)) == 0 &&
           std::memcmp(&a.offset, &b.offset, sizeof(float)) == 0 &&
           std::memcmp(&a.margin, &b.margin, sizeof(float)) == 0;
}

bool candidates_hold(const KeptPairs& kept, std::span<const std::optional<WorldBox>> boxes,
                     std::span<const PlaneBound> planes) {
    if (!kept.valid || kept.fat.size() != boxes.size() || kept.planes.size() != planes.size()) return false;
    for (size_t p = 0; p < planes.size(); ++p) {
        if (!same_plane(planes[p], kept.planes[p])) return false;
    }
    for (size_t c = 0; c < boxes.size(); ++c) {
        if (boxes[c].has_value() != kept.fat[c].has_value()) return false;
        if (boxes[c] && !inside(*boxes[c], *kept.fat[c])) return false;
    }
    return true;
}

}  // namespace

void kept_link_tree_pairs(const velorin_core::model::LowPhyScene& scene, const impls::model::BroadPhaseModel& model,
                          std::span<const std::optional<WorldBox>> boxes, std::span<const PlaneBound> planes,
                          BvhScratch& scratch, KeptPairs& kept, std::vector<ColliderPair>& out) {
    if (!candidates_hold(kept, boxes, planes)) {
        kept.fat.resize(boxes.size());
        for (size_t c = 0; c < boxes.size(); ++c) {
            kept.fat[c] = boxes[c] ? std::optional<WorldBox>(fattened(*boxes[c])) : std::nullopt;
        }
        kept.planes.assign(planes.begin(), planes.end());
        bvh_broad_phase(scene, model, kept.fat, planes, scratch, kept.candidates);
        kept.valid = true;
        ++kept.walks;
    }
    out.clear();
    for (const ColliderPair& pair : kept.candidates) {
        const auto& a = boxes[pair.first];
        const auto& b = boxes[pair.second];
        if (a && b) {
            if (boxes_overlap(*a, *b)) out.push_back(pair);
            continue;
        }
        // A plane (which has no box) and a box.
        if (!a && !b) continue;
        const uint32_t plane_collider = a ? pair.second : pair.first;
        const WorldBox& box = a ? *a : *b;
        for (const PlaneBound& plane : planes) {
            if (plane.collider == plane_collider && height_above(plane, box) <= plane.margin) {
                out.push_back(pair);
                break;
            }
        }
    }
}

}  // namespace velorin_broadphase
