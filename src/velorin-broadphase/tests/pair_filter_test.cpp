// The pair filter and the exhaustive pair list.

#include "velorin_broadphase/pair_filter.hpp"

#include <gtest/gtest.h>

#include "velorin_fixtures/worlds.hpp"

namespace velorin_test {
namespace {

using velorin_broadphase::ColliderPair;
using velorin_core::model::Collider;
using velorin_core::model::collider::ColliderOwner;

// world ─ hinge 1 ─ hinge 2, and separate hinges 3 and 4.
velorin_core::model::LowPhyScene chain_scene(const std::vector<Collider>& colliders) {
    LowPhySceneBuilder b(2);
    const auto inertia = body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f));
    const uint64_t one = b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 0)), inertia));
    b.add_link(link(one, JointType::Hinge, pose(v3(0, 0, 1)), inertia));
    b.add_link(link(0, JointType::Hinge, pose(v3(2, 0, 0)), inertia));
    b.add_link(link(0, JointType::Hinge, pose(v3(4, 0, 0)), inertia));
    b.push_material({});
    for (const Collider& c : colliders) b.push_collider(c);
    return b.take_scene();
}

Collider on(uint64_t link, uint32_t group = 1, uint32_t affinity = 1) {
    Collider c;
    c.owner = ColliderOwner::link(link);
    c.collision_group = group;
    c.collision_affinity = affinity;
    return c;
}

TEST(BruteForcePairs, ListsEveryPairInAscendingOrder) {
    const auto scene = chain_scene({on(0), on(3), on(1), on(3)});
    std::vector<ColliderPair> pairs;
    // Filtered: (1, 3) share link 3. The world is never a filtered parent: bodies rest on the ground.
    velorin_broadphase::brute_force_pairs(scene, pairs);
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}));
}

TEST(BruteForcePairs, FourUnrelatedCollidersGiveAllSixPairsInOrder) {
    const auto scene = chain_scene({on(0), on(2), on(3), on(4)});
    std::vector<ColliderPair> pairs;
    velorin_broadphase::brute_force_pairs(scene, pairs);
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
}

TEST(PairFilter, GroupsLinksAndParentsDecide) {
    struct Case {
        const char* name;
        Collider a;
        Collider b;
        bool collide;
    };
    const Case cases[] = {
        {"unrelated links", on(2), on(3), true},
        {"same link", on(3), on(3), false},
        {"parent first", on(1), on(2), false},
        {"child first", on(2), on(1), false},
        {"world and a grandchild", on(0), on(2), true},
        {"group meets affinity one way", on(2, 1, 0), on(3, 2, 1), true},
        {"groups never meet", on(2, 1, 2), on(3, 1, 2), false},
    };
    for (const Case& c : cases) {
        const auto scene = chain_scene({c.a, c.b});
        EXPECT_EQ(velorin_broadphase::may_collide(scene, 0, 1), c.collide) << c.name;
    }
}

}  // namespace
}  // namespace velorin_test
