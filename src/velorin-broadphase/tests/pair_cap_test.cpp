// Bodies piled into one place: the capped walk keeps a bounded number of
// pairs, every body keeps some, a floor keeps all of its own, and the grid
// stays a few entries per item; scattered boxes lose nothing to the cap.

#include "velorin_broadphase/pair_cap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "velorin_broadphase/bvh_broad_phase.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace velorin_test {
namespace {

using velorin_broadphase::BvhScratch;
using velorin_broadphase::ColliderPair;
using velorin_broadphase::PairCap;
using velorin_broadphase::PlaneBound;
using velorin_broadphase::WorldBox;
using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_broadphase::impls::model::LocalBoundKind;
using velorin_core::model::Collider;
using velorin_core::model::collider::ColliderOwner;

TEST(PairCap, ChargesTheLessChargedItemAndRefusesOnlyWhenBothAreFull) {
    PairCap cap;
    cap.reset(1001, 2);
    // A floor (item 0) under a thousand items that meet nothing else keeps every pair.
    for (uint32_t b = 1; b <= 1000; ++b) EXPECT_TRUE(cap.take(0, b)) << b;
    EXPECT_EQ(cap.charges[0], 1u);  // charged once (item 1 took no charge), then always the other side
    EXPECT_EQ(cap.charges[1], 0u);
    // Items 1 and 2 take three more pairs between them, then both are full.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(cap.take(1, 2)) << i;
    EXPECT_FALSE(cap.take(2, 1));
    EXPECT_EQ(cap.refused, 1u);
    PairCap none;
    none.reset(3, 0);
    EXPECT_FALSE(none.bounded());
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(none.take(0, 1));
}

// `bodies` free bodies hanging from the world, one collider each, and on the
// world a plane (collider 0) and a floor box (collider 1).
velorin_core::model::LowPhyScene pile_scene(size_t bodies) {
    LowPhySceneBuilder b(2);
    b.push_material({});
    b.push_collider(Collider{});
    b.push_collider(Collider{});
    for (size_t i = 0; i < bodies; ++i) {
        Collider c;
        c.owner = ColliderOwner::link(b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1)))));
        b.push_collider(c);
    }
    return b.take_scene();
}

BroadPhaseModel pile_model(const velorin_core::model::LowPhyScene& scene) {
    BroadPhaseModel model;
    model.collider_local_bounds.assign(scene.colliders.size(), {LocalBoundKind::Aabb});
    model.collider_local_bounds[0].kind = LocalBoundKind::Plane;
    model.root_children = scene.links[0].children;
    return model;
}

TEST(PairCap, APileKeepsBoundedPairsAndEveryBodyKeepsItsFloor) {
    constexpr size_t kBodies = 2000;
    const auto scene = pile_scene(kBodies);
    BroadPhaseModel model = pile_model(scene);
    std::vector<std::optional<WorldBox>> boxes(scene.colliders.size(), WorldBox{v3(-1, -1, 0), v3(1, 1, 2)});
    boxes[0].reset();
    boxes[1] = WorldBox{v3(-50, -50, -1), v3(50, 50, 0)};
    velorin_broadphase::impls::model::build_root_grid(model, scene, boxes);
    const PlaneBound plane{0, v3(0, 0, 1), 0.0f, 0.0f};
    BvhScratch scratch;
    std::vector<ColliderPair> pairs;
    const uint64_t refused = velorin_broadphase::bvh_broad_phase(scene, model, boxes, std::span(&plane, 1), scratch,
                                                                 pairs, velorin_broadphase::kPairsPerCollider);
    EXPECT_GT(refused, 0u);
    std::map<uint32_t, size_t> moving_pairs;
    size_t with_floor = 0;
    size_t with_plane = 0;
    for (const auto& [a, b] : pairs) {
        ASSERT_LT(a, b);
        if (a == 0) {
            ++with_plane;
        } else if (a == 1) {
            ++with_floor;
        } else {
            ++moving_pairs[a];
            ++moving_pairs[b];
        }
    }
    EXPECT_EQ(with_plane, kBodies);
    EXPECT_EQ(with_floor, kBodies);
    // Each body carries at most the bound of charges: the pairs are at most the bound a body.
    size_t moving = 0;
    for (const auto& [collider, count] : moving_pairs) moving += count;
    EXPECT_LE(moving / 2, velorin_broadphase::kPairsPerCollider * kBodies);
    EXPECT_EQ(moving_pairs.size(), kBodies) << "a body of the pile kept no pair with another";
    // The piled node boxes coarsened the root's grid to a few entries a child.
    EXPECT_LE(scratch.grid.entries.size(), 4 * kBodies);
}

// Two bodies of 300 colliders each at one point: 90,000 overlapping pairs,
// of which each collider keeps some and all of them at most the bound.
TEST(PairCap, TwoBodiesOfManyCollidersKeepBoundedPairs) {
    constexpr size_t kPerBody = 300;
    LowPhySceneBuilder b(2);
    b.push_material({});
    b.push_collider(Collider{});  // the world's plane
    for (int body_index = 0; body_index < 2; ++body_index) {
        const uint64_t owner = b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
        for (size_t k = 0; k < kPerBody; ++k) {
            Collider c;
            c.owner = ColliderOwner::link(owner);
            b.push_collider(c);
        }
    }
    const auto scene = b.take_scene();
    BroadPhaseModel model = pile_model(scene);
    std::vector<std::optional<WorldBox>> boxes(scene.colliders.size(), WorldBox{v3(-1, -1, 0), v3(1, 1, 2)});
    boxes[0].reset();
    velorin_broadphase::impls::model::build_root_grid(model, scene, boxes);
    BvhScratch scratch;
    std::vector<ColliderPair> pairs;
    EXPECT_GT(velorin_broadphase::bvh_broad_phase(scene, model, boxes, {}, scratch, pairs,
                                                  velorin_broadphase::kPairsPerCollider),
              0u);
    std::map<uint32_t, size_t> per_collider;
    for (const auto& [x, y] : pairs) {
        ++per_collider[x];
        ++per_collider[y];
    }
    EXPECT_EQ(per_collider.size(), 2 * kPerBody);
    EXPECT_LE(pairs.size(), velorin_broadphase::kPairsPerCollider * 2 * kPerBody);
    std::vector<ColliderPair> all;
    velorin_broadphase::bvh_broad_phase(scene, model, boxes, {}, scratch, all);
    EXPECT_EQ(all.size(), kPerBody * kPerBody);
    EXPECT_TRUE(std::includes(all.begin(), all.end(), pairs.begin(), pairs.end()));
}

TEST(PairCap, ScatteredBoxesLoseNothing) {
    const auto scene = pile_scene(300);
    BroadPhaseModel model = pile_model(scene);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> where(-4.0f, 4.0f);
    std::uniform_real_distribution<float> size(0.05f, 0.4f);
    std::vector<std::optional<WorldBox>> boxes(scene.colliders.size());
    boxes[1] = WorldBox{v3(-5, -5, -1), v3(5, 5, 0)};
    for (size_t c = 2; c < boxes.size(); ++c) {
        const Vec3 at = v3(where(random), where(random), 0.5f * where(random));
        const Vec3 half = v3(size(random), size(random), size(random));
        boxes[c] = WorldBox{at - half, at + half};
    }
    velorin_broadphase::impls::model::build_root_grid(model, scene, boxes);
    const PlaneBound plane{0, v3(0, 0, 1), 0.0f, 0.0f};
    BvhScratch scratch;
    std::vector<ColliderPair> free;
    std::vector<ColliderPair> capped;
    velorin_broadphase::bvh_broad_phase(scene, model, boxes, std::span(&plane, 1), scratch, free);
    EXPECT_EQ(velorin_broadphase::bvh_broad_phase(scene, model, boxes, std::span(&plane, 1), scratch, capped,
                                                  velorin_broadphase::kPairsPerCollider),
              0u);
    EXPECT_GT(free.size(), 300u);
    EXPECT_EQ(capped, free);
}

}  // namespace
}  // namespace velorin_test
