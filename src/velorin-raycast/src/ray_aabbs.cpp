#include "velorin_raycast/ray_aabbs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_raycast/aabb_ray.hpp"

namespace velorin_raycast {

namespace {

using velorin_broadphase::GridInfo;
using velorin_broadphase::WorldBox;
using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_broadphase::impls::model::LocalBoundKind;
using velorin_broadphase::impls::plugin::AccelerationStructureKind;
using velorin_broadphase::impls::plugin::BroadPhaseWorkspace;

// A ray this close to parallel to a plane does not meet it.
constexpr float kParallel = 1e-6f;
// A projected direction this short runs along the grid's dropped axis.
constexpr float kAlongDroppedAxis = 1e-20f;
// A cell is entered up to this share of the projected length past the range,
// so that rounding in the walk never drops the last cell a box is entered in.
constexpr float kRangeSlack = 1e-5f;

constexpr std::string_view kIndexOutOfBounds =
    "Collider index {} out of bounds for collider_world_aabbs with length {}";

// Appends a candidate. A collider met in several cells comes more than once:
// a full list drops its repeats first, so that a list reserved for every
// collider never grows.
void push(std::vector<RaycastCandidate>& out, const RaycastCandidate& candidate) {
    if (out.size() == out.capacity() && !out.empty()) {
        const auto by_collider = [](const RaycastCandidate& a, const RaycastCandidate& b) {
            return a.collider < b.collider;
        };
        std::sort(out.begin(), out.end(), by_collider);
        const auto same = [](const RaycastCandidate& a, const RaycastCandidate& b) { return a.collider == b.collider; };
        out.erase(std::unique(out.begin(), out.end(), same), out.end());
    }
    out.push_back(candidate);
}

struct Gather {
    const AabbRay& ray;
    std::span<const std::optional<WorldBox>> boxes;
    std::vector<RaycastCandidate>& out;

    void offer(uint64_t c) {
        if (c >= boxes.size()) velor_utils::fatal(fmt::format(kIndexOutOfBounds, c, boxes.size()));
        const auto& box = boxes[c];
        if (!box) return;
        if (const auto entry = ray.enter(box->min, box->max)) push(out, {c, *entry});
    }
};

// visit(item) for each entry of cell (u, v).
template <class Visit>
void visit_cell(const GridInfo& grid, uint64_t u, uint64_t v, Visit& visit) {
    const std::pair<uint64_t, uint64_t> key{u, v};
    auto e =
        std::lower_bound(grid.entries.begin(), grid.entries.end(), key, [](const GridInfo::Entry& x, const auto& k) {
            return std::pair{x.u, x.v} < k;
        });
    for (; e != grid.entries.end() && e->u == u && e->v == v; ++e) visit(e->item);
}

// visit(item) for the entries of the cells of `grid` under the ray's
// projection within range, from the one it enters the grid in (a 2-D walk
// from cell boundary to boundary); an item covering several cells comes once
// per cell.
template <class Visit>
void walk_cells(const GridInfo& grid, const RaycastInfo& query, Visit&& visit) {
    if (grid.u_count == 0 || grid.v_count == 0 || grid.entries.empty()) return;
    const size_t axes[2] = {grid.axis == 0 ? size_t{1} : size_t{0}, grid.axis == 2 ? size_t{1} : size_t{2}};
    const uint64_t counts[2] = {grid.u_count, grid.v_count};
    float o[2];
    float d[2];
    for (size_t a = 0; a < 2; ++a) {
        o[a] = query.origin[axes[a]];
        d[a] = query.direction[axes[a]];
    }
    // The cell index of x on axis a, -1 below the grid and the count past it.
    const auto cell_at = [&](size_t a, float x) -> int64_t {
        const float cell = std::floor((x - grid.origin[a]) / grid.cell_size[a]);
        if (!(cell >= 0.0f)) return -1;
        if (cell >= static_cast<float>(counts[a])) return static_cast<int64_t>(counts[a]);
        return static_cast<int64_t>(cell);
    };
    const float length = std::hypot(d[0], d[1]);
    if (!(length >= kAlongDroppedAxis)) {
        const int64_t u = cell_at(0, o[0]);
        const int64_t v = cell_at(1, o[1]);
        if (u >= 0 && v >= 0 && u < static_cast<int64_t>(counts[0]) && v < static_cast<int64_t>(counts[1]))
            visit_cell(grid, static_cast<uint64_t>(u), static_cast<uint64_t>(v), visit);
        return;
    }
    const float e[2] = {d[0] / length, d[1] / length};
    const float range = query.max_distance * length;
    // The projected ray clipped to the rectangle of the cells.
    float enter = -INFINITY;
    float exit = INFINITY;
    for (size_t a = 0; a < 2; ++a) {
        const float low = grid.origin[a];
        const float high = grid.origin[a] + static_cast<float>(counts[a]) * grid.cell_size[a];
        if (e[a] == 0.0f) {
            if (!(o[a] >= low && o[a] <= high)) return;
            continue;
        }
        const float t1 = (low - o[a]) / e[a];
        const float t2 = (high - o[a]) / e[a];
        enter = std::max(enter, std::min(t1, t2));
        exit = std::min(exit, std::max(t1, t2));
    }
    if (!(exit >= 0.0f && enter <= exit && std::max(enter, 0.0f) <= range)) return;
    const float start = std::max(enter, 0.0f);
    const float remaining = (std::min(exit, range) - start) * (1.0f + kRangeSlack) + kRangeSlack;
    int64_t cell[2];
    int64_t step[2];
    float next[2];    // distance from the start to the next boundary crossed on each axis
    float across[2];  // distance between two boundaries on each axis
    for (size_t a = 0; a < 2; ++a) {
        const float p = o[a] + e[a] * start;
        // The entry point lies on the rectangle's edge: rounding may put it just outside.
        cell[a] = std::clamp<int64_t>(cell_at(a, p), 0, static_cast<int64_t>(counts[a]) - 1);
        step[a] = e[a] > 0.0f ? 1 : (e[a] < 0.0f ? -1 : 0);
        if (step[a] == 0) {
            next[a] = across[a] = INFINITY;
            continue;
        }
        across[a] = grid.cell_size[a] / std::fabs(e[a]);
        const float boundary = grid.origin[a] + static_cast<float>(cell[a] + (step[a] > 0 ? 1 : 0)) * grid.cell_size[a];
        next[a] = std::max((boundary - p) / e[a], 0.0f);
    }
    while (true) {
        visit_cell(grid, static_cast<uint64_t>(cell[0]), static_cast<uint64_t>(cell[1]), visit);
        const size_t a = next[0] < next[1] ? 0 : 1;  // ties step v
        if (!(next[a] <= remaining)) return;
        cell[a] += step[a];
        if (cell[a] < 0 || cell[a] >= static_cast<int64_t>(counts[a])) return;
        next[a] += across[a];
    }
}

// The link tree from the world link down: a node's subtree box first, then its
// own box and colliders (the world link's through the root grid).
void walk_nodes(const velorin_core::model::LowPhyScene& scene, const BroadPhaseModel& bounds,
                const BroadPhaseWorkspace& workspace, const RaycastInfo& query, std::vector<uint64_t>& stack,
                Gather& gather) {
    const auto& nodes = workspace.nodes;
    const size_t links = scene.links.size();
    stack.assign(1, 0);
    while (!stack.empty()) {
        const uint64_t n = stack.back();
        stack.pop_back();
        if (n >= nodes.size()) continue;
        const auto& node = nodes[n];
        if (!node.subtree || !gather.ray.enter(node.subtree->min, node.subtree->max)) continue;
        if (node.self && gather.ray.enter(node.self->min, node.self->max)) {
            if (n == 0 && !bounds.root_grid.entries.empty()) {
                walk_cells(bounds.root_grid, query, [&](uint64_t c) { gather.offer(c); });
            } else {
                const auto& colliders = n < links ? scene.links[n].colliders : scene.mocaps[n - links].colliders;
                for (const uint64_t c : colliders) gather.offer(c);
            }
        }
        if (n == 0 && !workspace.root_child_cells.entries.empty()) {
            // The children in the cells the ray crosses, each once.
            const auto first = static_cast<std::ptrdiff_t>(stack.size());
            const auto drop_repeats = [&] {
                std::sort(stack.begin() + first, stack.end());
                stack.erase(std::unique(stack.begin() + first, stack.end()), stack.end());
            };
            walk_cells(workspace.root_child_cells, query, [&](uint64_t k) {
                if (k >= bounds.root_children.size()) return;
                // As for candidates: a stack reserved for every node never grows.
                if (stack.size() == stack.capacity()) drop_repeats();
                stack.push_back(bounds.root_children[k]);
            });
            drop_repeats();
        } else if (n == 0) {
            stack.insert(stack.end(), bounds.root_children.begin(), bounds.root_children.end());
        } else if (n < links) {
            stack.insert(stack.end(), scene.links[n].children.begin(), scene.links[n].children.end());
        }
    }
}

}  // namespace

void ray_aabbs(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
               const BroadPhaseWorkspace& workspace, const RaycastInfo& query, RaycastCandidates& out) {
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const AabbRay ray = AabbRay::of(query.origin, query.direction, query.max_distance);
    const auto* broad = model.try_get<BroadPhaseModel>();
    // A world with its own collider records is bounded by them.
    const BroadPhaseModel* bounds =
        broad != nullptr && workspace.overrides.valid && data.contains<velorin_core::data::ColliderAttrOverrides>()
            ? &workspace.overrides.bounds
            : broad;
    if (broad != nullptr && broad->algorithm == velorin_broadphase::impls::model::BroadPhaseAlgorithm::BruteForce) {
        // Brute force keeps no structure, so boxes follow the current poses.
        const auto& transforms = data.get<velorin_core::data::GlobalTransforms>().transforms;
        const size_t count = std::min(scene.colliders.size(), bounds->collider_local_bounds.size());
        for (uint64_t c = 0; c < count; ++c) {
            const auto& bound = bounds->collider_local_bounds[c];
            if (bound.kind != LocalBoundKind::Aabb) continue;
            const auto box = velorin_broadphase::impls::plugin::world_box(
                transforms.at(collider_node(scene, scene.colliders[c])), bound.box);
            if (const auto entry = ray.enter(box.min, box.max)) push(out.list, {c, *entry});
        }
    } else {
        Gather gather{ray, workspace.world_boxes, out.list};
        if (workspace.structure == AccelerationStructureKind::Bvh && bounds != nullptr && !workspace.nodes.empty()) {
            walk_nodes(scene, *bounds, workspace, query, out.nodes, gather);
        } else if (workspace.structure == AccelerationStructureKind::Grid) {
            walk_cells(workspace.cells, query, [&](uint64_t c) { gather.offer(c); });
        } else {
            // The pass laid no structure (too few boxes for one): every box.
            for (uint64_t c = 0; c < workspace.world_boxes.size(); ++c) gather.offer(c);
        }
    }
    for (const velorin_broadphase::PlaneBound& plane : workspace.planes) {
        const float along = korvane_math::dot(plane.normal, query.direction);
        if (std::fabs(along) < kParallel) continue;
        const float t = -(korvane_math::dot(plane.normal, query.origin) + plane.offset) / along;
        if (t >= 0.0f && t <= query.max_distance) push(out.list, {plane.collider, t});
    }
}

}  // namespace velorin_raycast
