// Composing include records down a chain and merging an included World.

#include <cmath>

#include <gtest/gtest.h>

#include "kvr_loader/merge.hpp"

namespace kvr_loader {
namespace {

using include::Include;
using korvane_scene_descriptor::Quat;
using korvane_scene_descriptor::Vec3;
using korvane_scene_descriptor::World;
namespace multibody = korvane_scene_descriptor::multibody;

// Checks how include records combine and what merging an included World does to its target.
// Include::append folds a child record onto its parent, joining names, poses and use flags, and
// merge::merge_kvr then applies the composed record while adding the World to the target. robot()
// supplies the included document and child() the record; the tests inspect the resulting names,
// root positions, settings and errors.
const float kHalf = 0.7071068f;  // cos 45° = sin 45°
// Components run x, y, z, w: a turn of 90° about z has the sine of the half angle in z and its
// cosine in w.
const Quat kRz90{{0, 0, kHalf, kHalf}};

// A World named robot with one body whose base link sits at `at`.
World robot(Vec3 at = Vec3{{1, 0, 0}}) {
    World world;
    world.name = "robot";
    multibody::link::Link base;
    base.name = "base";
    base.local_translation = at;
    base.joints.push_back({});
    base.joints[0].name = "hinge";
    world.hierarchy.bodies.push_back({base, false, std::nullopt});
    korvane_scene_descriptor::actuator::Actuator motor;
    motor.name = "motor";
    // The motor refers to its joint by name, so a merge that renames the joint has to rename this
    // reference with it.
    motor.target = korvane_scene_descriptor::actuator::actuator_target::Joint{"hinge"};
    world.actuators.push_back(motor);
    world.keyframes.push_back({"home", {}, {0}, {}, {}});
    // This timestep and the fog_end below are the marks by which the flag test tells whether
    // settings were taken over.
    world.simulate_option.timestep = 0.005f;
    world.visual.fog_end = 1.0f;
    return world;
}

// The use flags keep their defaults; a test that needs one sets it on the returned record.
Include child(std::optional<std::string> name, Vec3 position, Quat orientation = Quat::identity()) {
    Include record;
    record.path = "robot.kvr.json";
    record.name = std::move(name);
    record.position = position;
    record.orientation = orientation;
    return record;
}

// A tolerance is needed after a rotation, because kHalf is a rounded value and the products are
// not exact.
void expect_near(const Vec3& a, const Vec3& b) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST(IncludeMerge, NamedIncludeSuffixesEveryNameAndMovesRoots) {
    World target;
    target.name = "scene";
    const Include composed = Include::append(Include::root("scene.kvrx.json"), child("arm", Vec3{{1, 0, 0}}), robot());
    EXPECT_EQ(composed.name, "/arm");
    ASSERT_TRUE(merge::merge_kvr(robot(), target, composed).has_value());
    const auto& base = target.hierarchy.bodies[0].link;
    EXPECT_EQ(base.name, "base//arm");
    // The suffix is a slash followed by the composed name, which itself starts with one: "hinge" +
    // "/" + "/arm".
    EXPECT_EQ(base.joints[0].name, "hinge//arm");
    EXPECT_EQ(korvane_scene_descriptor::actuator::target_name(target.actuators[0].target), "hinge//arm");
    EXPECT_EQ(base.local_translation, (Vec3{{2, 0, 0}}));
    // The top document keeps its own name and keyframes.
    EXPECT_EQ(target.name, "scene");
    EXPECT_TRUE(target.keyframes.empty());
}

TEST(IncludeMerge, RotationTurnsTheIncludedRoots) {
    World target;
    const Include composed = Include::append(Include::root("scene.kvrx.json"), child("arm", Vec3{}, kRz90), robot());
    ASSERT_TRUE(merge::merge_kvr(robot(), target, composed).has_value());
    // The include has no offset, so the base at (1, 0, 0) is only turned, to (0, 1, 0).
    expect_near(target.hierarchy.bodies[0].link.local_translation, Vec3{{0, 1, 0}});
}

TEST(IncludeMerge, NestedPositionIsRotatedByTheOuterOrientation) {
    const Include outer =
        Include::append(Include::root("scene.kvrx.json"), child("arm", Vec3{{1, 0, 0}}, kRz90), robot());
    const Include inner = Include::append(outer, child("hand", Vec3{{0, 1, 0}}), robot());
    EXPECT_EQ(inner.name, "/arm/hand");
    // The outer turn takes (0, 1, 0) to (-1, 0, 0), and adding the outer position (1, 0, 0) gives
    // the origin.
    expect_near(inner.position, Vec3{{0, 0, 0}});
    // Hamilton product parent × child, not normalised.
    EXPECT_EQ(inner.orientation, korvane_scene_descriptor::to_quat(kRz90 * Quat::identity()));
}

TEST(IncludeMerge, UnnamedIncludesTakeTheWorldNameAndCollide) {
    World target;
    const Include root = Include::root("scene.kvrx.json");
    const Include first = Include::append(root, child(std::nullopt, Vec3{}), robot());
    EXPECT_EQ(first.name, "/robot");
    ASSERT_TRUE(merge::merge_kvr(robot(), target, first).has_value());
    EXPECT_EQ(target.hierarchy.bodies[0].link.name, "base//robot");
    // Merging the same record again produces the same suffixed names. The first motor has index 0
    // and the new one index 1, which are the indices in the message.
    const auto second = merge::merge_kvr(robot(), target, first);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Failed to merge kvr: Duplicate actuator name found: `motor//robot`, at indices 0 and 1");
}

TEST(IncludeMerge, FlagsAreAndedDownTheChainAndTakeSettingsOver) {
    const Include root = Include::root("scene.kvrx.json");
    Include without_visual = child("a", Vec3{});
    without_visual.use_simulate_option = true;
    const Include outer = Include::append(root, without_visual, robot());
    EXPECT_FALSE(outer.use_visual);
    EXPECT_TRUE(outer.use_simulate_option);
    Include wants_visual = child("b", Vec3{});
    wants_visual.use_visual = true;
    // The inner record asks for visual but its parent lacks it; the parent has simulate_option but
    // the inner record does not ask for it. Both end up false.
    const Include inner = Include::append(outer, wants_visual, robot());
    EXPECT_FALSE(inner.use_visual);
    EXPECT_FALSE(inner.use_simulate_option);

    World target;
    target.simulate_option.timestep = 0.001f;
    ASSERT_TRUE(merge::merge_kvr(robot(), target, inner).has_value());
    EXPECT_EQ(target.visual, korvane_scene_descriptor::visuals::Visual{});
    EXPECT_EQ(target.simulate_option.timestep, 0.001f);
    // The same target can take a second merge because the composed names differ, "/a/b" before and
    // "/a" now, so no actuator name repeats.
    ASSERT_TRUE(merge::merge_kvr(robot(), target, outer).has_value());
    EXPECT_EQ(target.simulate_option.timestep, 0.005f);
}

TEST(IncludeMerge, RecordWithoutNameIsRefused) {
    World target;
    // A root record has no name until append gives it one, and without a name there is nothing to
    // suffix with.
    EXPECT_EQ(merge::merge_kvr(robot(), target, Include::root("x")).error(), "included kvr must have name");
}

}  // namespace
}  // namespace kvr_loader
