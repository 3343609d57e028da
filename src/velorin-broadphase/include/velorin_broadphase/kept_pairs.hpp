#pragma once
// Link-tree pairs kept from step to step. The walk runs over fattened boxes
// (each collider's world box grown on every face by a tenth of its longest
// side) and its pairs are kept as candidates; while every collider's box
// stays inside its fattened box and the planes are posed as they were, a step
// only tests the kept candidates with the exact boxes and the planes. The
// walk over boxes that contain the exact ones lists every pair the walk over
// the exact boxes lists, and the exact tests (the walk's own box overlap and
// plane height) keep exactly those, ascending as the walk lists them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velorin_broadphase/bvh_broad_phase.hpp"

namespace velorin_broadphase {

// A box is grown on every face by this share of its longest side.
inline constexpr float kKeptPairsFattening = 0.5f;

struct KeptPairs {
    bool valid = false;
    std::vector<std::optional<WorldBox>> fat;  // per collider, as the last walk saw it
    std::vector<PlaneBound> planes;            // as posed for the last walk
    std::vector<ColliderPair> candidates;      // the last walk's pairs, ascending
    uint64_t walks = 0;                        // walks run since the list was first made
};

// The pairs of `bvh_broad_phase` over `boxes` and `planes`, into `out`. The
// caller drops `kept` (valid = false) when the scene or the model changes.
void kept_link_tree_pairs(const velorin_core::model::LowPhyScene& scene, const impls::model::BroadPhaseModel& model,
                          std::span<const std::optional<WorldBox>> boxes, std::span<const PlaneBound> planes,
                          BvhScratch& scratch, KeptPairs& kept, std::vector<ColliderPair>& out);

}  // namespace velorin_broadphase
