/*
 * Collects the collider pairs whose boxes overlap by walking a tree of nodes, each a link or a
 * mocap frame, with one box for its own colliders and one for its whole subtree. bvh_broad_phase
 * first refits those boxes with refit_nodes, then drains three stacks kept in the scratch: Walk's
 * steps pop a node or node pair and push smaller work. Surviving pairs go through emit, which
 * applies the filters and then the caps. Planes are handled last against the same boxes, and the
 * list is sorted and stripped of repeats at the end.
 */
#include "velorin_broadphase/bvh_broad_phase.hpp"

#include <algorithm>

#include "korvane_profiler/custom_metrics/enable.hpp"

namespace velorin_broadphase {

namespace {

using impls::model::BroadPhaseModel;
using impls::model::IgnoreGroupSummary;
using impls::model::LocalBoundKind;

// The two overloads let one comparator order an entry against a bare (u, v) cell either way round,
// as std::equal_range needs.
std::pair<uint64_t, uint64_t> cell_of(const GridInfo::Entry& e) { return {e.u, e.v}; }
std::pair<uint64_t, uint64_t> cell_of(const std::pair<uint64_t, uint64_t>& cell) { return cell; }

void unite(std::optional<WorldBox>& into, const WorldBox& box) {
    if (!into) {
        into = box;
        return;
    }
    for (size_t k = 0; k < 3; ++k) {
        into->min[k] = box.min[k] >= into->min[k] ? into->min[k] : box.min[k];
        into->max[k] = into->max[k] >= box.max[k] ? into->max[k] : box.max[k];
    }
}

// A node with no boxed collider has no box and overlaps nothing, so whole branches without boxes
// drop out here.
bool overlap(const std::optional<WorldBox>& a, const std::optional<WorldBox>& b) {
    return a && b && boxes_overlap(*a, *b);
}

// The state of one call. It holds references to the caller's scene, model, scratch and output, so
// it must not outlive them, and bvh_broad_phase fills it by position: the order of the fields
// matters.
struct Walk {
    const velorin_core::model::LowPhyScene& scene;
    const BroadPhaseModel& model;
    std::span<const std::optional<WorldBox>> boxes;
    BvhScratch& s;
    std::vector<ColliderPair>& out;
    // The number of links, and so the index of the first mocap node: with 5 links, node 3 is link
    // 3 and node 7 is mocap frame 2.
    size_t links;
    uint32_t node_pairs = 0;     // node-pair steps run
    uint32_t subtree_tests = 0;  // own-colliders-against-subtree steps run
    bool capped = false;         // the scratch's caps bound the pairs

    // The traversal filter: the colliders summarised by x and by y all share
    // one self-collision group, so no pair between them can pass.
    bool grouped() const { return !model.node_self_summaries.empty(); }
    // The summaries may be empty, so grouped() has to be tested before they are indexed. Without
    // summaries the answer is false and nothing is pruned.
    bool one_group(const std::vector<IgnoreGroupSummary>& xs, uint64_t x, const std::vector<IgnoreGroupSummary>& ys,
                   uint64_t y) const {
        return grouped() && xs[x].same_single(ys[y]);
    }
    bool self_self(uint64_t x, uint64_t y) const {
        return one_group(model.node_self_summaries, x, model.node_self_summaries, y);
    }
    // Not symmetric: x stands for its own colliders alone, y for everything at and below it.
    // Swapping them could prune pairs that should be tested.
    bool self_subtree(uint64_t x, uint64_t y) const {
        return one_group(model.node_self_summaries, x, model.node_subtree_summaries, y);
    }
    bool subtree_subtree(uint64_t x, uint64_t y) const {
        return one_group(model.node_subtree_summaries, x, model.node_subtree_summaries, y);
    }
    // Pushes the candidate node pairs that the traversal filter keeps.
    void push_candidates() {
        // Reads the list left by the latest candidates() call. The next call clears it, so each
        // call is followed directly by this one.
        for (const auto& [a, b] : s.candidates) {
            if (!subtree_subtree(a, b)) s.node_vs_node.emplace_back(a, b);
        }
    }

    std::span<const uint64_t> children(uint32_t node) const {
        if (node == 0) return model.root_children;
        if (node < links) return scene.links[node].children;
        return {};
    }
    std::span<const uint64_t> colliders(uint32_t node) const {
        return node < links ? std::span<const uint64_t>(scene.links[node].colliders)
                            : std::span<const uint64_t>(scene.mocaps[node - links].colliders);
    }
    // Colliders beyond the bounds table or of kind None are left out of every box test, and a
    // plane does not meet them either.
    bool bounded(uint64_t c) const {
        return c < model.collider_local_bounds.size() && model.collider_local_bounds[c].kind != LocalBoundKind::None;
    }
    // The filters run before the cap, so a pair that may not touch uses up none of either
    // collider's room. Storing the smaller index first makes (7, 3) and (3, 7) the same entry,
    // which the final removal of repeats relies on.
    void emit(uint64_t a, uint64_t b) {
        const auto x = static_cast<uint32_t>(a);
        const auto y = static_cast<uint32_t>(b);
        if (!may_collide(scene, x, y) || !model.allows(x, y)) return;
        // Pairs with the world's colliders (and mocap frames') are bounded apart
        // from those between moving colliders, so that neither crowds out the other.
        if (capped) {
            const bool fixed = owner_link(scene.colliders[x]) == 0 || owner_link(scene.colliders[y]) == 0;
            if (!(fixed ? s.fixed_cap : s.moving_cap).take(x, y)) return;
        }
        out.emplace_back(std::min(x, y), std::max(x, y));
    }

    // The world link's colliders against those of b, through the root grid:
    // each collider of b meets the root colliders of the cells its box covers.
    void test_root_colliders(uint32_t b) {
        const GridInfo& grid = model.root_grid;
        for (const uint64_t c : colliders(b)) {
            if (!bounded(c) || !boxes[c]) continue;
            // The range is inclusive at both ends. A box wholly past the far end of a 4-cell axis
            // gets low 4 and high 3, so the loops below run zero times; one before the near end
            // falls into cell 0 and is sorted out by the box test.
            const CellRange r = grid.cell_range(*boxes[c]);
            s.root_hits.clear();
            for (uint64_t u = r.u_low; u <= r.u_high; ++u) {
                for (uint64_t v = r.v_low; v <= r.v_high; ++v) {
                    // The binary search needs the grid's entries sorted by u, then v.
                    const auto [first, last] =
                        std::equal_range(grid.entries.begin(), grid.entries.end(), std::pair{u, v},
                                         [](const auto& x, const auto& y) { return cell_of(x) < cell_of(y); });
                    for (auto e = first; e != last; ++e) s.root_hits.push_back(e->item);
                }
            }
            // A root collider has an entry in each cell it covers: if it shares a 2 by 3 block
            // with this box, it is collected 6 times. Repeats go before the tests, or one pair
            // would be charged to the cap several times.
            std::sort(s.root_hits.begin(), s.root_hits.end());
            s.root_hits.erase(std::unique(s.root_hits.begin(), s.root_hits.end()), s.root_hits.end());
            for (const uint32_t root : s.root_hits) {
                if (root != c && bounded(root) && boxes[root] && boxes_overlap(*boxes[root], *boxes[c])) emit(root, c);
            }
        }
    }

    // The own colliders of a against those of b, box by box.
    void test_colliders(uint32_t a, uint32_t b) {
        // visit queues the world as the first of the two nodes, so a alone is checked. With an
        // empty root grid the world's colliders are tested like those of other nodes.
        if (a == 0 && !model.root_grid.entries.empty()) {
            test_root_colliders(b);
            return;
        }
        const auto first = colliders(a);
        const auto second = colliders(b);
        // Without a cap no collider is ever full, so the plain loop below serves lists of any
        // size.
        if (capped && first.size() * second.size() > kOpenListPairs) {
            test_many_colliders(first, second);
            return;
        }
        for (const uint64_t c1 : first) {
            if (!bounded(c1) || !boxes[c1]) continue;
            for (const uint64_t c2 : second) {
                if (c1 == c2 || !bounded(c2) || !boxes[c2]) continue;
                if (boxes_overlap(*boxes[c1], *boxes[c2])) emit(c1, c2);
            }
        }
    }

    // The same for two nodes of many colliders under the cap: a collider that
    // is full meets only those of the other node with room. The pairs of one
    // node's colliders with another's all fall in one of the cap's classes.
    void test_many_colliders(std::span<const uint64_t> first, std::span<const uint64_t> second) {
        // The first collider of each list is read next to choose the cap. One is enough, because a
        // node's colliders share their owner.
        if (first.empty() || second.empty()) return;
        const bool fixed = owner_link(scene.colliders[first[0]]) == 0 || owner_link(scene.colliders[second[0]]) == 0;
        PairCap& cap = fixed ? s.fixed_cap : s.moving_cap;
        const auto full = [&](uint64_t c) { return cap.full(static_cast<uint32_t>(c)); };
        // Leaves c1 unchecked: the loop below has already made sure it is bounded and has a box.
        const auto test = [&](uint64_t c1, uint64_t c2) {
            if (c1 != c2 && bounded(c2) && boxes[c2] && boxes_overlap(*boxes[c1], *boxes[c2])) emit(c1, c2);
        };
        // Positions in second, ascending because offer_with_room searches them by bisection. The
        // list is built once and shrinks from one c1 to the next; that is sound because charges
        // never go down during a walk, so a full collider stays full.
        std::vector<size_t>& open = s.open_colliders;
        open.clear();
        for (size_t k = 0; k < second.size(); ++k) {
            if (!full(second[k])) open.push_back(k);
        }
        // If c1 becomes full at position 40 of 100, positions 41 to 99 are offered only where they
        // are still in open.
        for (const uint64_t c1 : first) {
            if (!bounded(c1) || !boxes[c1]) continue;
            offer_with_room(
                0, second.size(), open, cap, [&] { return full(c1); }, [&](size_t k) { return full(second[k]); },
                [&](size_t k) { test(c1, second[k]); });
        }
    }

    // Pairs of nodes from one list (second empty) or across two lists.
    void candidates(std::span<const uint64_t> first, std::span<const uint64_t> second, bool grid_allowed) {
        // An empty second list means "pair first with itself", not "no partners", so a caller with
        // two lists must rule out empty ones beforehand.
        s.candidates.clear();
        if (second.empty() && grid_allowed && first.size() >= kGridMinChildren) {
            // grid_pairs looks boxes up by item number, so the subtree boxes are copied into an
            // array indexed by node. Its candidates may still miss each other; node_pair tests the
            // boxes again.
            s.node_boxes.resize(s.nodes.size());
            for (size_t n = 0; n < s.nodes.size(); ++n) s.node_boxes[n] = s.nodes[n].subtree;
            thread_local std::vector<uint32_t> items;
            items.assign(first.begin(), first.end());
            grid_pairs(s.node_boxes, items, {}, s.grid, s.candidates, capped ? &s.node_cap : nullptr);
            return;
        }
        // Each unordered pair once: 4 children give 6 pairs.
        if (second.empty()) {
            for (size_t i = 0; i < first.size(); ++i) {
                for (size_t j = i + 1; j < first.size(); ++j) {
                    s.candidates.emplace_back(static_cast<uint32_t>(first[i]), static_cast<uint32_t>(first[j]));
                }
            }
            return;
        }
        for (const uint64_t x : first) {
            for (const uint64_t y : second) {
                if (x != y) s.candidates.emplace_back(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            }
        }
    }

    // Queues the pairs whose nearest common ancestor is n: n's own colliders against each child's
    // subtree, and the children's subtrees against one another. Pairs deeper inside one child wait
    // until that child is popped from node_stack.
    void visit(uint32_t n) {
        // A subtree whose colliders all share one group holds no pair.
        if (grouped() && !model.node_subtree_summaries[n].may_self_collide()) return;
        const auto kids = children(n);
        for (const uint64_t c : kids) {
            if (!self_subtree(n, c)) s.own_vs_subtree.emplace_back(n, static_cast<uint32_t>(c));
            s.node_stack.push_back(static_cast<uint32_t>(c));
        }
        // Under a cap, a node of many children pairs them through the grid as the world link does.
        candidates(kids, {}, n == 0 || (capped && kids.size() > kExhaustiveChildrenMax));
        push_candidates();
    }

    // Splits two subtrees into own against own, each one's own colliders against the other's
    // children, and children against children. With 2 children under p and 3 under q that is 1
    // collider test, 5 subtree steps and 6 node pairs, before filtering. If the subtree boxes
    // miss, none of it is queued.
    void node_pair(uint32_t p, uint32_t q) {
        if (subtree_subtree(p, q) || !overlap(s.nodes[p].subtree, s.nodes[q].subtree)) return;
        if (!self_self(p, q) && overlap(s.nodes[p].self, s.nodes[q].self)) test_colliders(p, q);
        for (const uint64_t c : children(q)) {
            if (!self_subtree(p, c)) s.own_vs_subtree.emplace_back(p, static_cast<uint32_t>(c));
        }
        for (const uint64_t c : children(p)) {
            if (!self_subtree(q, c)) s.own_vs_subtree.emplace_back(q, static_cast<uint32_t>(c));
        }
        // Both lists must hold something: with an empty second list, candidates() would pair p's
        // children among themselves, which visit(p) already does.
        if (!children(p).empty() && !children(q).empty()) {
            candidates(children(p), children(q), false);
            push_candidates();
        }
    }

    // Descends through b alone while a stays fixed; a's children are covered by the steps
    // node_pair or visit queued beside this one.
    void own_vs_subtree(uint32_t a, uint32_t b) {
        if (self_subtree(a, b) || !overlap(s.nodes[a].self, s.nodes[b].subtree)) return;
        if (!self_self(a, b) && overlap(s.nodes[a].self, s.nodes[b].self)) test_colliders(a, b);
        for (const uint64_t c : children(b)) {
            if (!self_subtree(a, c)) s.own_vs_subtree.emplace_back(a, static_cast<uint32_t>(c));
        }
    }

    // Walks the tree from the world node once per plane, cutting off a subtree when its box lies
    // higher above the plane than the margin. Under a cap, planes get the room the tree walk has
    // left, since emit charges the same counters.
    void plane_pass(std::span<const PlaneBound> planes) {
        for (const PlaneBound& plane : planes) {
            auto passes = [&](const std::optional<WorldBox>& box) {
                return box && height_above(plane, *box) <= plane.margin;
            };
            // The plane's own node, needed just for the group filter; mocap owners are shifted
            // past the links as in refit_nodes.
            const auto& owner = scene.colliders[plane.collider].owner;
            const uint64_t q = owner.is_link() ? owner.index : links + owner.index;
            s.plane_vs_node.assign(1, {0u, plane.collider});
            while (!s.plane_vs_node.empty()) {
                const auto [n, p] = s.plane_vs_node.back();
                s.plane_vs_node.pop_back();
                if (!passes(s.nodes[n].subtree)) continue;
                if (!self_self(q, n) && passes(s.nodes[n].self)) {
                    for (const uint64_t c : colliders(n)) {
                        if (c != p && bounded(c) && passes(boxes[c])) emit(p, c);
                    }
                }
                for (const uint64_t c : children(n)) {
                    if (!self_subtree(q, c)) s.plane_vs_node.emplace_back(static_cast<uint32_t>(c), p);
                }
            }
        }
    }
};

}  // namespace

// Rebuilds all node boxes from the collider boxes. A collider without a box adds nothing, and a
// node whose subtree has none keeps both boxes empty.
void refit_nodes(const velorin_core::model::LowPhyScene& scene, std::span<const std::optional<WorldBox>> boxes,
                 std::vector<BvhNode>& nodes) {
    const size_t links = scene.links.size();
    const size_t count = links + scene.mocaps.size();
    nodes.assign(count, BvhNode{});
    if (count == 0) return;
    // Own boxes, then subtrees folded into parents from the last node down
    // (parents have smaller indices; mocap frames hang from the world).
    for (size_t c = 0; c < scene.colliders.size() && c < boxes.size(); ++c) {
        const auto& owner = scene.colliders[c].owner;
        const size_t node = owner.is_link() ? owner.index : links + owner.index;
        if (boxes[c] && node < count) unite(nodes[node].self, *boxes[c]);
    }
    // Going downwards, a node's subtree is complete before it is folded into its parent: in a
    // chain 0, 1, 2, node 2 goes into 1, then 1 into 0. A parent with a larger index than its
    // child would pass on an incomplete box.
    for (size_t n = count; n-- > 0;) {
        if (nodes[n].self) unite(nodes[n].subtree, *nodes[n].self);
        const std::optional<uint64_t> parent = n < links ? scene.links[n].parent : std::optional<uint64_t>(0);
        if (parent && nodes[n].subtree) unite(nodes[*parent].subtree, *nodes[n].subtree);
    }
}

// Returns how many pairs the three caps refused; above zero, the list may lack overlapping pairs.
// With pairs_per_collider 0 nothing is bounded and the result is 0.
uint64_t bvh_broad_phase(const velorin_core::model::LowPhyScene& scene, const BroadPhaseModel& model,
                         std::span<const std::optional<WorldBox>> boxes, std::span<const PlaneBound> planes,
                         BvhScratch& s, std::vector<ColliderPair>& out, uint32_t pairs_per_collider) {
    out.clear();
    const size_t links = scene.links.size();
    refit_nodes(scene, boxes, s.nodes);
    // node_cap is indexed by node, the other two by collider, hence the different sizes. All are
    // reset before the early return, so no charges from an earlier call remain.
    s.node_cap.reset(s.nodes.size(), pairs_per_collider);
    s.moving_cap.reset(scene.colliders.size(), pairs_per_collider);
    s.fixed_cap.reset(scene.colliders.size(), pairs_per_collider);
    if (s.nodes.empty()) return 0;

    Walk walk{scene, model, boxes, s, out, links};
    walk.capped = pairs_per_collider != 0;
    s.node_stack.assign(1, 0u);
    // The scratch is reused between calls, so the stacks are emptied before the walk starts from
    // the world node.
    s.node_vs_node.clear();
    s.own_vs_subtree.clear();
    // The most specific work is taken first and a new node is opened only when both pair stacks
    // are empty, which keeps the stacks short. Under a cap this order also decides which pairs
    // find room.
    while (true) {
        if (!s.own_vs_subtree.empty()) {
            const auto [a, b] = s.own_vs_subtree.back();
            s.own_vs_subtree.pop_back();
            walk.own_vs_subtree(a, b);
            ++walk.subtree_tests;
        } else if (!s.node_vs_node.empty()) {
            const auto [p, q] = s.node_vs_node.back();
            s.node_vs_node.pop_back();
            walk.node_pair(p, q);
            ++walk.node_pairs;
        } else if (!s.node_stack.empty()) {
            const uint32_t n = s.node_stack.back();
            s.node_stack.pop_back();
            walk.visit(n);
        } else {
            break;
        }
    }
    using korvane_profiler::custom_metrics::enable::record_value;
    // Counts steps popped, including those rejected at once by a filter or box test; the plane
    // pass is not counted.
    record_value(kBvhNodeVsNodeMetric, walk.node_pairs);
    record_value(kBvhAabbVsNodeMetric, walk.subtree_tests);
    walk.plane_pass(planes);
    // std::unique removes neighbouring repeats only, so the sort has to come first. It also gives
    // the ascending order brute_force_pairs uses.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return s.node_cap.refused + s.moving_cap.refused + s.fixed_cap.refused;
}

}  // namespace velorin_broadphase
