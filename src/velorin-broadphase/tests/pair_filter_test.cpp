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
    // Links are numbered from 1 in the order they are added, with 0 the world, and the tests name
    // them by these numbers. Link 2 is the only one hung from another hinge, so 1 and 2 are the
    // one parent and child pair besides those with the world.
    LowPhySceneBuilder b(2);
    const auto inertia = body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f));
    const uint64_t one = b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 0)), inertia));
    b.add_link(link(one, JointType::Hinge, pose(v3(0, 0, 1)), inertia));
    b.add_link(link(0, JointType::Hinge, pose(v3(2, 0, 0)), inertia));
    b.add_link(link(0, JointType::Hinge, pose(v3(4, 0, 0)), inertia));
    b.push_material({});
    // The order of the list is kept, so index i in a ColliderPair or a may_collide call is the
    // i-th collider passed in.
    for (const Collider& c : colliders) b.push_collider(c);
    return b.take_scene();
}

// The default group and affinity are both 1, so two default colliders pass the masks and only
// their links decide.
Collider on(uint64_t link, uint32_t group = 1, uint32_t affinity = 1) {
    Collider c;
    c.owner = ColliderOwner::link(link);
    c.collision_group = group;
    c.collision_affinity = affinity;
    return c;
}

TEST(BruteForcePairs, ListsEveryPairInAscendingOrder) {
    // Collider 0 is on the world, 2 on link 1, and 1 and 3 both on link 3.
    const auto scene = chain_scene({on(0), on(3), on(1), on(3)});
    std::vector<ColliderPair> pairs;
    // Filtered: (1, 3) share link 3. The world is never a filtered parent: bodies rest on the ground.
    velorin_broadphase::brute_force_pairs(scene, pairs);
    // The vectors are compared element by element, so this also fixes the order and the smaller
    // index coming first.
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}));
}

TEST(BruteForcePairs, FourUnrelatedCollidersGiveAllSixPairsInOrder) {
    // Link 1, the parent of link 2, carries no collider here, so no relation removes any of the 4
    // * 3 / 2 = 6 pairs.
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
    // The first five cases keep the default masks and vary only the links. The last two use
    // unrelated links: in the first, a's group 1 meets b's affinity 1 and that one direction is
    // enough, although b's group 2 finds nothing in a's affinity 0.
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

// world ─ 1 body ─ 2 virtual ─ 3 virtual ─ 4 body ─ 5 body, and world ─ 6
// virtual (translation) ─ 7 body, as the link tree builds a body with three
// joints and a floating base; then world ─ 8 body ─ 9 virtual with a
// collider of its own ─ 10 body.
velorin_core::model::LowPhyScene joint_chain_scene(const std::vector<Collider>& colliders) {
    LowPhySceneBuilder b(2);
    const auto inertia = body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f));
    uint64_t parent = 0;
    for (const bool real : {true, false, false, true, true}) {
        // Each new link becomes the parent of the next, giving the chain 1 to 5; a link without
        // inertia is a virtual one.
        parent =
            b.add_link(link(parent, JointType::Hinge, pose(v3(0, 0, 0)), real ? std::optional(inertia) : std::nullopt));
    }
    const uint64_t translation = b.add_link(link(0, JointType::T3, pose(v3(3, 0, 0)), std::nullopt));
    b.add_link(link(translation, JointType::R3, pose(v3(0, 0, 0)), inertia));
    const uint64_t eight = b.add_link(link(0, JointType::Hinge, pose(v3(6, 0, 0)), inertia));
    const uint64_t nine = b.add_link(link(eight, JointType::Hinge, pose(v3(0, 0, 0)), std::nullopt));
    b.add_link(link(nine, JointType::Hinge, pose(v3(0, 0, 0)), inertia));
    b.push_material({});
    for (const Collider& c : colliders) b.push_collider(c);
    // Pushed last, so the colliders under test keep indices 0 and 1, and link 9 has a collider in
    // every scene built here.
    b.push_collider(on(9));
    return b.take_scene();
}

TEST(PairFilter, ParentsAreFoundPastPassThroughLinks) {
    struct Case {
        const char* name;
        uint64_t a, b;
        bool collide;
    };
    // From link 4 the search for a parent climbs over 3 and 2 to reach 1, so 1 and 4 count as
    // parent and child, while 1 and 5 have body 4 between them.
    const Case cases[] = {
        {"body and its parent past two joint links", 1, 4, false},
        {"the same, child first", 4, 1, false},
        {"body and its child", 4, 5, false},
        {"body and its grandchild", 1, 5, true},
        {"floating body and the world", 0, 7, true},
        {"floating body and another body", 7, 4, true},
        {"a virtual link with a collider is a body", 8, 10, true},
        {"and is the parent of its child", 9, 10, false},
        {"and the child of its parent", 8, 9, false},
    };
    for (const Case& c : cases) {
        const auto scene = joint_chain_scene({on(c.a), on(c.b)});
        EXPECT_EQ(velorin_broadphase::may_collide(scene, 0, 1), c.collide) << c.name;
        EXPECT_EQ(velorin_broadphase::attachments_may_touch(scene, 0, 1), c.collide) << c.name;
    }
    const auto scene = joint_chain_scene({});
    EXPECT_EQ(velorin_broadphase::body_parent(scene, 4), 1u);
    EXPECT_EQ(velorin_broadphase::body_parent(scene, 7), 0u);
    EXPECT_EQ(velorin_broadphase::body_parent(scene, 0), std::nullopt);
    // Being virtual is not enough to be passed through: the collider on link 9 makes it count as a
    // body.
    EXPECT_FALSE(scene.links[9].pass_through);
    EXPECT_TRUE(scene.links[9].is_virtual);
}

TEST(PairFilter, MasksAloneDoNotBindTheAttachmentRules) {
    // Groups that never meet stop may_collide, not the attachment rules.
    const auto scene = chain_scene({on(2, 1, 2), on(3, 1, 2)});
    EXPECT_FALSE(velorin_broadphase::may_collide(scene, 0, 1));
    EXPECT_TRUE(velorin_broadphase::attachments_may_touch(scene, 0, 1));
}

}  // namespace
}  // namespace velorin_test
