// The grid broad phase finds every pair of overlapping boxes that the
// exhaustive list holds, and pairs planes by the height of a box's lowest corner.

#include "velorin_broadphase/grid_broad_phase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "velorin_fixtures/worlds.hpp"

namespace velorin_test {
namespace {

using velorin_broadphase::ColliderPair;
using velorin_broadphase::PlaneBound;
using velorin_broadphase::WorldBox;
using velorin_core::model::Collider;
using velorin_core::model::collider::ColliderOwner;

// n bodies hanging from the world by hinges, one collider each (colliders 1..n), and collider 0 on the world.
velorin_core::model::LowPhyScene bodies(size_t n) {
    LowPhySceneBuilder b(2);
    b.push_material({});
    b.push_collider(Collider{});
    for (size_t i = 0; i < n; ++i) {
        const uint64_t l = b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
        Collider c;
        c.owner = ColliderOwner::link(l);
        b.push_collider(c);
    }
    return b.take_scene();
}

bool overlap(const WorldBox& a, const WorldBox& b) {
    for (int k = 0; k < 3; ++k) {
        if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) return false;
    }
    return true;
}

TEST(GridBroadPhase, FindsEveryOverlappingPairOfTheExhaustiveList) {
    constexpr size_t kBodies = 60;
    const auto scene = bodies(kBodies);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> where(0.0f, 5.0f);
    std::uniform_real_distribution<float> size(0.1f, 0.8f);
    std::vector<std::optional<WorldBox>> boxes(kBodies + 1);  // collider 0 is a plane: no box
    for (size_t c = 1; c <= kBodies; ++c) {
        const Vec3 low = v3(where(random), where(random), 0.5f * where(random));
        boxes[c] = WorldBox{low, low + v3(size(random), size(random), size(random))};
    }
    velorin_broadphase::GridScratch scratch;
    velorin_broadphase::GridInfo cells;
    std::vector<ColliderPair> grid;
    velorin_broadphase::grid_broad_phase(scene, boxes, {}, scratch, cells, grid);
    EXPECT_TRUE(std::is_sorted(grid.begin(), grid.end()));
    std::vector<ColliderPair> all;
    velorin_broadphase::brute_force_pairs(scene, all);
    size_t overlapping = 0;
    for (const ColliderPair& pair : all) {
        if (pair.first == 0 || !overlap(*boxes[pair.first], *boxes[pair.second])) continue;
        ++overlapping;
        EXPECT_TRUE(std::binary_search(grid.begin(), grid.end(), pair)) << pair.first << ", " << pair.second;
    }
    EXPECT_GT(overlapping, 10u);
    EXPECT_LT(grid.size(), all.size() / 2);  // the grid prunes
}

TEST(GridBroadPhase, PairsAPlaneWithTheBoxesWithinItsMargin) {
    const auto scene = bodies(3);
    const std::vector<std::optional<WorldBox>> boxes = {
        std::nullopt, WorldBox{v3(0, 0, 0.1f), v3(1, 1, 1)},  // lowest corner exactly at the margin
        WorldBox{v3(0, 0, 0.1001f), v3(1, 1, 1)},             // just above it
        WorldBox{v3(3, 3, -0.5f), v3(4, 4, 0.5f)},            // through the plane
    };
    const PlaneBound ground{0, v3(0, 0, 1), 0.0f, 0.1f};
    velorin_broadphase::GridScratch scratch;
    velorin_broadphase::GridInfo cells;
    std::vector<ColliderPair> pairs;
    velorin_broadphase::grid_broad_phase(scene, boxes, std::span(&ground, 1), scratch, cells, pairs);
    EXPECT_TRUE(std::binary_search(pairs.begin(), pairs.end(), ColliderPair{0, 1}));
    EXPECT_FALSE(std::binary_search(pairs.begin(), pairs.end(), ColliderPair{0, 2}));
    EXPECT_TRUE(std::binary_search(pairs.begin(), pairs.end(), ColliderPair{0, 3}));
}

// Boxes that all overlap, and a plane under them: the grid keeps only the pairs
// whose masks meet one way or the other.
TEST(GridBroadPhase, PairsOnlyWhatThePairFilterAccepts) {
    auto scene = bodies(3);
    const auto masks = [&](size_t c, uint32_t group, uint32_t affinity) {
        scene.colliders[c].collision_group = group;
        scene.colliders[c].collision_affinity = affinity;
    };
    masks(0, 16, 16);  // the plane meets none of them
    masks(1, 2, 1);    // 1 reaches 2 only through 2's group and 1's affinity
    masks(2, 1, 0);
    masks(3, 4, 4);  // meets nobody
    const WorldBox box{v3(0, 0, -0.5f), v3(1, 1, 0.5f)};
    const std::vector<std::optional<WorldBox>> boxes = {std::nullopt, box, box, box};
    const PlaneBound ground{0, v3(0, 0, 1), 0.0f, 0.1f};
    velorin_broadphase::GridScratch scratch;
    velorin_broadphase::GridInfo cells;
    std::vector<ColliderPair> pairs;
    velorin_broadphase::grid_broad_phase(scene, boxes, std::span(&ground, 1), scratch, cells, pairs);
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{1, 2}}));
}

}  // namespace
}  // namespace velorin_test
