// Sub-world extraction: the subtree, what belongs to it, and its keyframe
// coordinates, floating bases included.

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/full_world.hpp"
#include "korvane_scene_descriptor/tools/sub_world.hpp"

namespace korvane_scene_descriptor::tools::sub_world {
namespace {

using multibody::joint::JointType;
using multibody::link::Link;

// Returns n consecutive values beginning at start, so iota(5, 8) is 8, 9, 10, 11, 12. The
// fixture's first keyframe numbers its positions from 0 and its velocities from 100, so an
// expected slice shows by its values which indices it was cut from.
std::vector<float> iota(std::size_t n, float start) {
    std::vector<float> values(n);
    std::iota(values.begin(), values.end(), start);
    return values;
}

// The joint is named after its link, "arm" giving "arm_joint", and two_body_world relies on that
// spelling when it aims actuators at joints.
Link link_with_joint(std::string name, JointType type) {
    Link link;
    link.name = name;
    link.joints.push_back({});
    link.joints[0].name = name + "_joint";
    link.joints[0].type_ = type;
    return link;
}

// Body 0: a free body "floating" (7 + 0 coordinates). Body 1: arm (slide)
// with hand (ball) below it and finger (revolute) below hand.
World two_body_world() {
    World world;
    world.name = "scene";
    Link floating;
    floating.name = "floating";
    world.hierarchy.bodies.push_back({floating, true, multibody::joint::FreeJoint{"float_joint", 0, 0}});
    Link arm = link_with_joint("arm", JointType::Slide);
    Link hand = link_with_joint("hand", JointType::Ball);
    hand.local_translation = Vec3{{0, 0, 0.5f}};
    hand.children.push_back(link_with_joint("finger", JointType::Revolute));
    // push_back copies hand, so finger has to be attached to it before this line; the same holds
    // for arm and the line below.
    arm.children.push_back(hand);
    world.hierarchy.bodies.push_back({arm, false, std::nullopt});
    auto target = [](auto variant) {
        actuator::Actuator a;
        a.target = variant;
        return a;
    };
    // The controls 10, 20 and 30 in the keyframes follow this order, so 20 belongs to the finger's
    // actuator and 30 to the floating base's.
    world.actuators = {target(actuator::actuator_target::Joint{"arm_joint"}),
                       target(actuator::actuator_target::Joint{"finger_joint"}),
                       target(actuator::actuator_target::FloatingBase{"float_joint"})};
    // 7 + 1 + 4 + 1 positions, 6 + 1 + 3 + 1 velocities, 3 controls.
    world.keyframes.push_back({"k", 1.0f, iota(13, 0), iota(11, 100), {10, 20, 30}});
    // Carries controls but no positions or velocities. Extraction must accept that: the empty
    // arrays stay empty while the controls are still picked per actuator.
    world.keyframes.push_back({"ctrl_only", {}, {}, {}, {10, 20, 30}});
    return world;
}

TEST(SubWorld, DeeperLinkSkipsTheFloatingBaseBeforeIt) {
    const auto sub = gen_sub_world(two_body_world(), "hand");
    ASSERT_TRUE(sub.has_value()) << sub.error();
    ASSERT_EQ(sub->hierarchy.bodies.size(), 1u);
    const auto& body = sub->hierarchy.bodies[0];
    EXPECT_FALSE(body.free);
    EXPECT_EQ(body.link.name, "hand");
    EXPECT_EQ(body.link.local_translation, (Vec3{{0, 0, 0.5f}}));
    // Positions 7 (free base) + 1 (arm) onward: hand's ball (4) and finger (1).
    ASSERT_EQ(sub->keyframes.size(), 2u);
    EXPECT_EQ(sub->keyframes[0].dof_pos, iota(5, 8));
    // Velocity counts differ from position counts: 6 for the free base and 1 for the arm put
    // hand's ball at index 7, and its 3 plus the finger's 1 give 107 to 110.
    EXPECT_EQ(sub->keyframes[0].dof_vel, iota(4, 107));
    // Only the finger's actuator aims inside the subtree; arm_joint lies above hand and
    // float_joint on the other body.
    EXPECT_EQ(sub->keyframes[0].ctrl, (std::vector<float>{20}));
    EXPECT_EQ(sub->keyframes[0].time, 1.0f);
    EXPECT_EQ(sub->keyframes[1].ctrl, (std::vector<float>{20}));
    EXPECT_TRUE(sub->keyframes[1].dof_pos.empty());
}

TEST(SubWorld, FreeRootKeepsItsFloatingBaseCoordinates) {
    const auto sub = gen_sub_world(two_body_world(), "floating");
    ASSERT_TRUE(sub.has_value()) << sub.error();
    EXPECT_TRUE(sub->hierarchy.bodies[0].free);
    // The mocap flag that the fixture sets on this body has to survive together with its free
    // joint.
    EXPECT_TRUE(sub->hierarchy.bodies[0].mocap);
    EXPECT_EQ(sub->keyframes[0].dof_pos, iota(7, 0));
    EXPECT_EQ(sub->keyframes[0].dof_vel, iota(6, 100));
    EXPECT_EQ(sub->keyframes[0].ctrl, (std::vector<float>{30}));
}

TEST(SubWorld, KeyframeShorterThanTheRangeFails) {
    World world = two_body_world();
    // Leaves indices 0 to 9, while hand needs 8 to 12, so the range starts inside the array but
    // runs past its end.
    world.keyframes[0].dof_pos.resize(10);
    EXPECT_FALSE(gen_sub_world(world, "hand").has_value());
}

TEST(SubWorld, MissingLinkNamesTheWorld) {
    EXPECT_EQ(gen_sub_world(two_body_world(), "nope").error(), "Link 'nope' not found in the world scene");
}

TEST(SubWorld, SelectsWhatBelongsToTheSubtree) {
    const World world = testing::full_world();
    const auto sub = gen_sub_world(world, "upper");
    ASSERT_TRUE(sub.has_value()) << sub.error();
    // Meshes named by the subtree's geometries; the wood material is on base.
    EXPECT_TRUE(sub->assets.meshes.contains("arm_mesh"));
    EXPECT_TRUE(sub->assets.meshes.contains("tetra_mesh"));
    EXPECT_FALSE(sub->assets.meshes.contains("box_mesh"));
    EXPECT_TRUE(sub->assets.materials.empty());
    EXPECT_FALSE(sub->assets.skybox);
    // The contact pair with the world-level terrain is dropped; the tendons
    // over shoulder and slide stay, and the actuator on one of them too.
    EXPECT_TRUE(sub->contact_pairs.pairs.empty());
    EXPECT_EQ(sub->tendon_set.joint_tendons.size(), 3u);
    EXPECT_EQ(sub->equality_constraint_set.joints.size(), 2u);
    EXPECT_TRUE(sub->equality_constraint_set.connects.empty());
    EXPECT_EQ(sub->equality_constraint_set.welds.size(), 1u);
    EXPECT_TRUE(sub->hierarchy.geoms.empty());
    // The visual and simulation settings fall back to their defaults, while the name below is
    // taken from the world and not from the link.
    EXPECT_EQ(sub->visual, visuals::Visual{});
    EXPECT_EQ(sub->simulate_option, physics::SimulateOption{});
    EXPECT_EQ(sub->name, world.name);
    std::vector<std::string> actuators;
    for (const auto& a : sub->actuators) actuators.push_back(*a.name);
    // Comparing whole vectors fixes the order of the kept actuators as well as their names.
    EXPECT_EQ(actuators, (std::vector<std::string>{"general", "filter", "exact", "position", "position_kv", "velocity",
                                                   "adhesion"}));
}

}  // namespace
}  // namespace korvane_scene_descriptor::tools::sub_world
