// The link-tree broad phase finds exactly the pairs that the exhaustive list
// finds with a box test and the same filters, over trees of several shapes;
// a root with ten children or more pairs them through the grid, and the
// world's colliders are met through their own grid.

#include "velorin_broadphase/bvh_broad_phase.hpp"
#include "velorin_broadphase/kept_pairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "velorin_fixtures/worlds.hpp"

namespace velorin_test {
namespace {

using velorin_broadphase::BvhScratch;
using velorin_broadphase::ColliderPair;
using velorin_broadphase::PlaneBound;
using velorin_broadphase::WorldBox;
using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_broadphase::impls::model::LocalBoundKind;
using velorin_core::model::Collider;
using velorin_core::model::collider::ColliderOwner;

// `roots` chains of `depth` hinged links from the world, `per_link` colliders
// on each link, 1 + `fixed` colliders on the world (the first a plane) and
// one mocap frame with one collider.
struct Tree {
    size_t roots, depth, per_link, fixed = 1;
};

velorin_core::model::LowPhyScene scene_of(const Tree& t) {
    LowPhySceneBuilder b(2);
    b.push_material({});
    for (size_t k = 0; k <= t.fixed; ++k) b.push_collider(Collider{});
    for (size_t r = 0; r < t.roots; ++r) {
        uint64_t parent = 0;
        for (size_t d = 0; d < t.depth; ++d) {
            parent = b.add_link(link(parent, JointType::Hinge, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
            for (size_t k = 0; k < t.per_link; ++k) {
                Collider c;
                c.owner = ColliderOwner::link(parent);
                b.push_collider(c);
            }
        }
    }
    auto scene = b.take_scene();
    scene.mocaps.push_back({});
    Collider mocap;
    mocap.owner = ColliderOwner::mocap(0);
    scene.mocaps[0].colliders.push_back(scene.colliders.size());
    scene.colliders.push_back(mocap);
    return scene;
}

BroadPhaseModel model_of(const velorin_core::model::LowPhyScene& scene) {
    BroadPhaseModel model;
    model.collider_local_bounds.assign(scene.colliders.size(), {LocalBoundKind::Aabb});
    model.collider_local_bounds[0].kind = LocalBoundKind::Plane;
    model.root_children = scene.links[0].children;
    model.root_children.push_back(scene.links.size());
    return model;
}

// A random box for every collider but the first (the world's plane).
std::vector<std::optional<WorldBox>> random_boxes(size_t colliders, std::mt19937& random,
                                                  std::uniform_real_distribution<float>& where,
                                                  std::uniform_real_distribution<float>& size) {
    std::vector<std::optional<WorldBox>> boxes(colliders);
    for (size_t c = 1; c < boxes.size(); ++c) {
        const Vec3 at = v3(where(random), where(random), where(random));
        const Vec3 half = v3(size(random), size(random), size(random));
        boxes[c] = WorldBox{at - half, at + half};
    }
    return boxes;
}

// The walk against the exhaustive list with a box test and the same filters,
// over random boxes; `group_of(collider)` gives each collider's
// self-collision group, and with any group the walk prunes by the node
// summaries.
template <class GroupOf>
void expect_agreement_with_the_exhaustive_list(GroupOf group_of) {
    const Tree trees[] = {{3, 1, 1}, {9, 1, 1}, {10, 1, 1}, {14, 1, 2}, {4, 5, 1}, {12, 3, 2}, {6, 2, 1, 40}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> where(-2.0f, 2.0f);
    std::uniform_real_distribution<float> size(0.05f, 0.6f);
    BvhScratch scratch;
    for (const Tree& t : trees) {
        const auto scene = scene_of(t);
        BroadPhaseModel model = model_of(scene);
        model.collision_ignores.insert(static_cast<uint32_t>(t.fixed + 2), static_cast<uint32_t>(t.fixed + 3));
        for (size_t c = 0; c < scene.colliders.size(); ++c) model.collider_ignore_groups.push_back(group_of(scene, c));
        const auto& groups = model.collider_ignore_groups;
        if (std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.has_value(); })) {
            velorin_broadphase::impls::model::build_node_ignore_group_summaries(
                scene, groups, model.node_self_summaries, model.node_subtree_summaries);
        }
        for (int round = 0; round < 20; ++round) {
            std::vector<std::optional<WorldBox>> boxes = random_boxes(scene.colliders.size(), random, where, size);
            // The world's colliders are fixed; their grid is built with the model.
            velorin_broadphase::impls::model::build_root_grid(model, scene, boxes);
            const PlaneBound plane{0, v3(0, 0, 1), 1.0f, 0.3f};  // z = -1, boxes up to 0.3 above it pair
            std::vector<ColliderPair> found;
            velorin_broadphase::bvh_broad_phase(scene, model, boxes, std::span(&plane, 1), scratch, found);

            std::vector<ColliderPair> expected;
            velorin_broadphase::brute_force_pairs(scene, expected);
            std::erase_if(expected, [&](const ColliderPair& p) {
                if (!model.allows(p.first, p.second)) return true;
                if (p.first == 0) return !(velorin_broadphase::height_above(plane, *boxes[p.second]) <= plane.margin);
                return !velorin_broadphase::boxes_overlap(*boxes[p.first], *boxes[p.second]);
            });
            ASSERT_EQ(found, expected) << t.roots << " roots, depth " << t.depth << ", round " << round;
        }
        // The root's children go through the grid from ten on.
        EXPECT_EQ(!scratch.grid.entries.empty(), t.roots + 1 >= velorin_broadphase::kGridMinChildren) << t.roots;
        scratch = BvhScratch{};
    }
}

TEST(BvhBroadPhase, AgreesWithTheExhaustiveListOverRandomBoxes) {
    expect_agreement_with_the_exhaustive_list(
        [](const velorin_core::model::LowPhyScene&, size_t) { return std::optional<uint64_t>(); });
}

// Chains whose colliders share one group, chains without groups, chains
// with both, and a grouped plane and mocap frame: the pruned walk still finds
// exactly the exhaustive list's pairs.
TEST(BvhBroadPhase, SelfCollisionGroupsPruneNoPairTheFilterKeeps) {
    expect_agreement_with_the_exhaustive_list([](const velorin_core::model::LowPhyScene& scene, size_t c) {
        const auto& owner = scene.colliders[c].owner;
        if (!owner.is_link()) return std::optional<uint64_t>(1);  // the mocap frame
        if (owner.index == 0) return c == 0 ? std::optional<uint64_t>(1) : std::nullopt;
        // The chain's first link names the group; every third chain mixes.
        uint64_t top = owner.index;
        while (*scene.links[top].parent != 0) top = *scene.links[top].parent;
        if (top % 3 == 1) return std::optional<uint64_t>();
        if (top % 3 == 2 && c % 2 == 0) return std::optional<uint64_t>();
        return std::optional<uint64_t>(top);
    });
}

// Boxes that drift, part and meet, a box that jumps, a plane that moves and a
// diverged (NaN) box: the kept candidates give the walk's pairs over the exact
// boxes at every step, and most steps need no walk: pairs are dropped and
// added from the kept list alone, or from the leaving boxes' pairs listed
// again. A step reads its candidates in the smallest form: a scene of 29 colliders
// from one bit a pair, one of 101 from byte pairs, one of 269 (indices past a byte)
// from the full list. Boxes moved away from the origin (`away`) meet the coarse steps
// of the kept grown boxes.
enum class ReadForm { Bits, Packed, Full };

struct DriftCase {
    Tree tree;
    ReadForm form;
    Vec3 away = Vec3::zero();
};

void expect_kept_pairs_as_boxes_drift(const DriftCase& c) {
    const Tree& t = c.tree;
    SCOPED_TRACE(static_cast<int>(c.form));
    SCOPED_TRACE(c.away[0]);
    const auto scene = scene_of(t);
    BroadPhaseModel model = model_of(scene);
    model.collision_ignores.insert(static_cast<uint32_t>(t.fixed + 2), static_cast<uint32_t>(t.fixed + 3));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> where(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.05f, 0.4f);
    std::uniform_real_distribution<float> drift(-0.01f, 0.01f);
    std::vector<std::optional<WorldBox>> boxes = random_boxes(scene.colliders.size(), random, where, size);
    for (auto& box : boxes) {
        if (box) box = WorldBox{box->min + c.away, box->max + c.away};
    }
    velorin_broadphase::impls::model::build_root_grid(model, scene, boxes);
    PlaneBound plane{0, v3(0, 0, 1), 0.8f, 0.0f};

    velorin_broadphase::KeptPairs kept;
    BvhScratch kept_scratch;
    BvhScratch walk_scratch;
    std::vector<ColliderPair> found;
    std::vector<ColliderPair> walked;
    std::vector<ColliderPair> last;
    size_t dropped_alone = 0;
    size_t added_alone = 0;
    constexpr int kSteps = 300;
    for (int step = 0; step < kSteps; ++step) {
        // The world's colliders stay; the others drift, one jumps now and then.
        for (size_t c = t.fixed + 1; c < boxes.size(); ++c) {
            const Vec3 d = v3(drift(random), drift(random), drift(random));
            boxes[c] = WorldBox{boxes[c]->min + d, boxes[c]->max + d};
        }
        if (step % 40 == 39) {
            const Vec3 d = v3(0.5f, -0.3f, 0.2f);
            boxes[t.fixed + 5] = WorldBox{boxes[t.fixed + 5]->min + d, boxes[t.fixed + 5]->max + d};
        }
        if (step == 150) plane.offset = 0.0f;
        const WorldBox diverged = *boxes[t.fixed + 7];
        if (step == 200) boxes[t.fixed + 7]->min[0] = std::nanf("");

        const uint64_t walks = kept.walks;
        velorin_broadphase::kept_link_tree_pairs(scene, model, boxes, std::span(&plane, 1), kept_scratch, kept, found);
        velorin_broadphase::bvh_broad_phase(scene, model, boxes, std::span(&plane, 1), walk_scratch, walked);
        ASSERT_EQ(found, walked) << "step " << step;
        if (step == 150 || step == 200 || step == 201) {
            EXPECT_EQ(kept.walks, walks + 1) << "step " << step;
        }
        if (kept.walks == walks) {
            for (const ColliderPair& p : last) dropped_alone += !std::binary_search(found.begin(), found.end(), p);
            for (const ColliderPair& p : found) added_alone += !std::binary_search(last.begin(), last.end(), p);
        }
        if (step == 200) boxes[t.fixed + 7] = diverged;
        last = found;
        // What a step reads in place of the candidates: the same pairs after every walk and refresh.
        ASSERT_EQ(kept.bits_valid, c.form == ReadForm::Bits) << "step " << step;
        ASSERT_EQ(kept.packed_valid, c.form == ReadForm::Packed) << "step " << step;
        std::vector<ColliderPair> read;
        velorin_broadphase::for_each_kept_candidate(kept, [&](uint32_t a, uint32_t b) { read.emplace_back(a, b); });
        ASSERT_EQ(read, kept.candidates) << "step " << step;
    }
    EXPECT_GT(dropped_alone, 0u);
    EXPECT_GT(added_alone, 0u);
    EXPECT_LT(kept.walks, static_cast<uint64_t>(kSteps / 3));
    // Steps where a few boxes left theirs listed only those boxes' pairs again.
    EXPECT_GT(kept.refreshes, 0u);
}

TEST(KeptPairs, GiveTheWalksPairsAsBoxesDriftPartAndMeet) {
    const DriftCase cases[] = {
        {Tree{12, 2, 1, 3}, ReadForm::Bits},
        {Tree{12, 2, 4, 3}, ReadForm::Packed},
        {Tree{12, 2, 11, 3}, ReadForm::Full},
        // Negative and positive bounds where a bfloat16 step is an eighth (x) and a sixteenth (y).
        {Tree{12, 2, 1, 3}, ReadForm::Bits, v3(-20.3f, 9.7f, 0)},
    };
    for (const DriftCase& c : cases) expect_kept_pairs_as_boxes_drift(c);
}

// A coarse box holds the box it was made from, bound by bound, at every sign and size; a bound
// a bfloat16 holds stays as it is, NaN stays NaN, and a collider without a box has none.
TEST(KeptPairs, CoarseBoxesHoldTheirBoxes) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const std::vector<WorldBox> boxes = {
        {v3(0.1f, -0.1f, 1.0f), v3(0.3f, -0.05f, 2.5f)},
        {v3(-700.3f, 123.456f, -1e-30f), v3(-699.9f, 123.457f, 1e-30f)},
        {v3(-0.0f, 0.0f, -big), v3(0.0f, -0.0f, big)},
        {v3(-inf, 1e-45f, -1e-45f), v3(inf, 2e-45f, -1e-45f)},
        {v3(nan, 0.0f, 0.0f), v3(1.0f, nan, 1.0f)},
    };
    for (const WorldBox& box : boxes) {
        const velorin_broadphase::CoarseBox coarse = velorin_broadphase::coarse_box(box);
        ASSERT_TRUE(coarse.present());
        const WorldBox wide = velorin_broadphase::widened(coarse);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(box.min[k]);
            SCOPED_TRACE(box.max[k]);
            EXPECT_EQ(std::isnan(wide.min[k]), std::isnan(box.min[k]));
            EXPECT_EQ(std::isnan(wide.max[k]), std::isnan(box.max[k]));
            if (!std::isnan(box.min[k])) {
                EXPECT_LE(wide.min[k], box.min[k]);
            }
            if (!std::isnan(box.max[k])) {
                EXPECT_GE(wide.max[k], box.max[k]);
            }
            // Within one step of a bfloat16 (8 bits of mantissa) of the bound.
            if (std::isfinite(wide.min[k]) && std::isnormal(box.min[k])) {
                EXPECT_LE(box.min[k] - wide.min[k], std::fabs(box.min[k]) / 128.0f);
            }
            if (std::isfinite(wide.max[k]) && std::isnormal(box.max[k])) {
                EXPECT_LE(wide.max[k] - box.max[k], std::fabs(box.max[k]) / 128.0f);
            }
        }
    }
    const WorldBox exact =
        velorin_broadphase::widened(velorin_broadphase::coarse_box(WorldBox{v3(-2, 0.5f, 0), v3(3, 0.75f, 1)}));
    EXPECT_EQ(exact.min, v3(-2, 0.5f, 0));
    EXPECT_EQ(exact.max, v3(3, 0.75f, 1));
    EXPECT_FALSE(velorin_broadphase::coarse_box(std::nullopt).present());
}

TEST(IgnoreGroupSummaries, OwnCollidersAndSubtrees) {
    using Kind = velorin_broadphase::impls::model::IgnoreGroupSummary::Kind;
    // Two chains of depth 2, one collider per link; the world holds a plane
    // and one more collider, the mocap frame one.
    const auto scene = scene_of({2, 2, 1});
    // Colliders: 0, 1 world; 2 link 1, 3 link 2 (chain one); 4 link 3, 5 link 4; 6 the mocap frame.
    const std::vector<std::optional<uint64_t>> groups = {std::nullopt, std::nullopt, 1, 1, 3, std::nullopt, 9};
    std::vector<velorin_broadphase::impls::model::IgnoreGroupSummary> self, subtree;
    velorin_broadphase::impls::model::build_node_ignore_group_summaries(scene, groups, self, subtree);
    ASSERT_EQ(self.size(), 6u);
    EXPECT_EQ(self[0].kind, Kind::Ungrouped);
    EXPECT_EQ(self[1].kind, Kind::Single);
    EXPECT_EQ(subtree[1].kind, Kind::Single);  // links 1 and 2 both in group 1
    EXPECT_EQ(subtree[1].group, 1u);
    EXPECT_EQ(self[3].kind, Kind::Single);
    EXPECT_EQ(subtree[3].kind, Kind::Mixed);  // group 3 over an ungrouped child
    EXPECT_EQ(self[4].kind, Kind::Ungrouped);
    EXPECT_EQ(self[5].kind, Kind::Single);    // the mocap frame
    EXPECT_EQ(subtree[0].kind, Kind::Mixed);  // everything
    EXPECT_FALSE(subtree[1].may_self_collide());
    EXPECT_TRUE(subtree[3].may_self_collide());
    EXPECT_TRUE(self[1].same_single(subtree[1]));
    EXPECT_FALSE(self[1].same_single(self[3]));
}

}  // namespace
}  // namespace velorin_test
