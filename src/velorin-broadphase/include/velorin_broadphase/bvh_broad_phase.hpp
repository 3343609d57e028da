#pragma once
// The link-tree broad phase: every link and mocap frame is a node of the
// kinematic tree (links first, then mocap frames, whose parent is the world
// link); each node's box is refitted every step from its colliders' world
// boxes and folded into its parent's subtree box. The tree is walked against
// itself with explicit stacks, node boxes before collider boxes: the
// children of one node are paired exhaustively (through the grid for a node
// with ten or more), a node's own colliders meet the subtrees of its
// children, and siblings' subtrees meet each other; the world link's
// colliders are met through the model's root grid. Every plane is tested
// against the tree by the lowest corner of each box along its normal. Pairs
// pass the pair filter and the model's group and ignore rules; the output
// is sorted ascending. When colliders have self-collision groups, the walk
// enters no pair of subtrees (or own colliders) whose colliders all share
// one group.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velorin_broadphase/grid.hpp"
#include "velorin_broadphase/grid_broad_phase.hpp"
#include "velorin_broadphase/impls/model.hpp"

namespace velorin_broadphase {

// Profiler metrics of one walk: the node-pair steps and the own-colliders-
// against-subtree steps it ran.
inline constexpr std::string_view kBvhNodeVsNodeMetric = "bvh_node_vs_node";
inline constexpr std::string_view kBvhAabbVsNodeMetric = "bvh_aabb_vs_node";

// From this many children on, a node's children are paired through the grid.
inline constexpr size_t kGridMinChildren = 10;
// Under a pair cap, the children of a node other than the world link are
// paired through the grid beyond this many (the exhaustive list is their square).
inline constexpr size_t kExhaustiveChildrenMax = 256;
// Under a pair cap, two nodes whose colliders make more pairs than this meet
// through the cap's list of colliders with room.
inline constexpr size_t kOpenListPairs = 4096;

struct BvhNode {
    std::optional<WorldBox> self;     // the node's own colliders
    std::optional<WorldBox> subtree;  // the node and all its descendants
};

struct BvhScratch {
    std::vector<BvhNode> nodes;
    std::vector<uint32_t> node_stack;
    std::vector<std::pair<uint32_t, uint32_t>> node_vs_node;
    std::vector<std::pair<uint32_t, uint32_t>> own_vs_subtree;
    std::vector<std::pair<uint32_t, uint32_t>> plane_vs_node;  // (node, plane collider)
    std::vector<std::optional<WorldBox>> node_boxes;           // subtree boxes, for the grid
    std::vector<ColliderPair> candidates;
    std::vector<uint32_t> root_hits;  // root colliders in the cells of one box
    GridInfo grid;
    PairCap node_cap;    // node pairs of the grid
    PairCap moving_cap;  // collider pairs between moving colliders
    PairCap fixed_cap;   // collider pairs with a collider of the world link or a mocap frame
    std::vector<size_t> open_colliders;  // of a node pair of many colliders, those with room
};

// Boxes overlap when their ranges meet on every axis; touching counts, so
// that a body resting exactly on another keeps its pair. NaN overlaps nothing.
inline bool boxes_overlap(const WorldBox& a, const WorldBox& b) {
    for (size_t k = 0; k < 3; ++k) {
        if (!(a.min[k] <= b.max[k] && a.max[k] >= b.min[k])) return false;
    }
    return true;
}

// `nodes` becomes one entry per node (links, then mocap frames) with the
// union of its own colliders' `boxes` and of its whole subtree's.
void refit_nodes(const velorin_core::model::LowPhyScene& scene, std::span<const std::optional<WorldBox>> boxes,
                 std::vector<BvhNode>& nodes);

// `boxes[c]`: collider c's world box; `planes`: the plane colliders posed for the step.
// With `pairs_per_collider` (0: none) the pairs pass a PairCap of that bound:
// each collider's pairs with moving colliders and its pairs with the world's
// apart, and the grid's node pairs. Returns the pairs the caps refused.
uint64_t bvh_broad_phase(const velorin_core::model::LowPhyScene& scene, const impls::model::BroadPhaseModel& model,
                         std::span<const std::optional<WorldBox>> boxes, std::span<const PlaneBound> planes,
                         BvhScratch& scratch, std::vector<ColliderPair>& out, uint32_t pairs_per_collider = 0);

}  // namespace velorin_broadphase
