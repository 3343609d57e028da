/*
 * Builds small scene worlds, runs them through compile_world and checks how bodies, joints and
 * geometries turn into low-level links. Accepted scenes go through compiled(), which hands back
 * the model for its link maps, masses and colliders to be inspected. Scenes whose outcome is the
 * point go through refused(), which reduces success or failure to one string. Expected indices
 * count the world as low link 0, so a body's own low links start at 1.
 */
#include "velorin_hl/compile/linktree.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "../scenes.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/compile/compile.hpp"

namespace velorin_hl::testing {
namespace {

using compile::compile_world;
using model::apparent::ApparentModel;
using model::apparent::kUnassigned;
using model::apparent::LowLinkMap;

// The error is read only if the expectation fails, since gtest evaluates the streamed message just
// then. EXPECT_TRUE does not end the test, so after a failed compile the caller carries on with a
// default-constructed Model and its own checks fail too.
velorin_core::model::Model compiled(const kvr::World& world) {
    auto model = compile_world(world);
    EXPECT_TRUE(model.has_value()) << model.error().display();
    return model ? std::move(*model) : velorin_core::model::Model{};
}

// Returning "compiled" on success lets accepted and rejected scenes share one string comparison,
// and a mismatch prints the actual error text.
std::string refused(const kvr::World& world) {
    auto model = compile_world(world);
    return model ? std::string("compiled") : model.error().display();
}

TEST(CompileLinkTreeTest, EmptySceneHasOnlyTheWorldLink) {
    kvr::World world;
    // The sphere is pushed straight into the hierarchy, outside any body, so it adds a geometry
    // and a collider but no apparent link.
    world.hierarchy.geoms.push_back(sphere(1.0f, {}, "ground"));
    const auto model = compiled(world);
    const auto& apparent = model.get<ApparentModel>();
    EXPECT_TRUE(apparent.links.empty());
    ASSERT_EQ(apparent.geometries.size(), 1u);
    EXPECT_EQ(apparent.geometry_by_name.at("ground"), 0u);
    EXPECT_EQ(model.get<velorin_core::model::LowPhyScene>().links.size(), 1u);
    EXPECT_EQ(apparent.collider_geometries, (std::vector<uint64_t>{0}));
}

TEST(CompileLinkTreeTest, JointCombinationsOnOneLink) {
    struct Case {
        std::vector<JointType> joints;
        std::string outcome;
    };
    // Revolutes count towards a limit of three angular degrees of freedom, so the fourth one
    // fails. A ball joint tolerates no other rotational joint beside it, yet a slide may join
    // either kind.
    const Case cases[] = {
        {{JointType::Revolute, JointType::Ball}, "Spherical joint can not be combined with other rotational joints"},
        {{JointType::Revolute, JointType::Revolute, JointType::Revolute, JointType::Revolute},
         "The number of angular dof is greater than 3"},
        {{JointType::Ball, JointType::Slide}, "compiled"},
        {{JointType::Revolute, JointType::Revolute, JointType::Slide}, "compiled"},
    };
    for (const Case& c : cases) {
        Link root = link("root");
        // The joints of a case share one axis, so the accepted pair of revolutes also shows that
        // parallel axes are no reason for refusal.
        for (JointType type : c.joints) root.joints.push_back(joint(type, {{1, 0, 0}}));
        // The sphere gives the link mass. Without it the accepted cases would be refused by the
        // positive-mass rule for jointed links.
        root.geoms.push_back(sphere(0.1f));
        kvr::World world;
        world.hierarchy.bodies.push_back(body(root));
        EXPECT_EQ(refused(world), c.outcome);
    }
    // Two revolutes and a slide: three low links, only the last carries mass and geometry.
    Link root = link("root");
    for (JointType type : {JointType::Revolute, JointType::Revolute, JointType::Slide})
        root.joints.push_back(joint(type));
    root.geoms.push_back(sphere(0.1f));
    kvr::World world;
    world.hierarchy.bodies.push_back(body(root));
    const auto model = compiled(world);
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    // Four links are the world plus one per joint: 0 is the world, 1 and 2 are the virtual
    // revolute links, 3 is the slide's link that holds the sphere.
    ASSERT_EQ(scene.links.size(), 4u);
    EXPECT_TRUE(scene.links[1].is_virtual);
    EXPECT_TRUE(scene.links[2].is_virtual);
    EXPECT_FALSE(scene.links[3].is_virtual);
    EXPECT_EQ(scene.links[3].colliders.size(), 1u);
}

TEST(CompileLinkTreeTest, ZeroOrNonFiniteAxisIsRefusedWithTheJointName) {
    // NaN needs its own case: it compares unequal to zero, so a plain test for zero length would
    // not catch it.
    for (float bad : {0.0f, NAN}) {
        Link root = link("root");
        root.joints.push_back(joint(JointType::Slide, {{bad, 0, 0}}, "slider"));
        root.geoms.push_back(sphere(0.1f));
        kvr::World world;
        world.hierarchy.bodies.push_back(body(root));
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The rest of the message is left open, and the full text is printed on failure.
        EXPECT_EQ(refused(world).rfind("joint Some(\"slider\") needs a finite axis of non-zero length", 0), 0u)
            << refused(world);
    }
}

TEST(CompileLinkTreeTest, FreeBodyMergedChildAndMaps) {
    Link root = link("base", {{0, 0, 1}});
    root.geoms.push_back(sphere(0.1f));
    Link fixed_child = link("tip", {{0.5f, 0, 0}});
    fixed_child.geoms.push_back(sphere(0.1f, {}, "tip_geom"));
    Link jointed = link("arm", {{0, 0, 0.2f}});
    Joint hinge = joint(JointType::Revolute, {{0, 1, 0}}, "elbow");
    hinge.pos = {{0, 0, 0.1f}};
    jointed.joints.push_back(hinge);
    jointed.geoms.push_back(sphere(0.05f));
    root.children = {fixed_child, jointed};
    kvr::World world;
    world.hierarchy.bodies.push_back(body(root, true));
    const auto model = compiled(world);
    const auto& apparent = model.get<ApparentModel>();
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();

    // The free base becomes two low joints, a translation (0) followed by a rotation (1), so the
    // elbow gets low joint 2. It is still apparent joint 0, because the free motion is listed
    // under floating_bases instead.
    ASSERT_EQ(apparent.floating_bases.size(), 1u);
    EXPECT_EQ(apparent.floating_bases[0].body, 0u);
    EXPECT_EQ(apparent.floating_bases[0].low_joint, 0u);
    EXPECT_EQ(scene.joints[0].type, velorin_core::model::JointType::T3);
    EXPECT_EQ(scene.joints[1].type, velorin_core::model::JointType::R3);
    EXPECT_EQ(apparent.joints[0].low_joint, 2u);
    // This link index is in apparent numbering, where base is 0, tip is 1 and arm is 2. It is not
    // a low link index.
    EXPECT_EQ((*apparent.get_joint_by_name("elbow"))->link, 2u);
    EXPECT_EQ(apparent.get_joint_by_name("knee").error(), "Joint name: 'knee' not found in the model");

    // The jointless tip rides on the base's rotational link, half a metre out.
    const auto& tip = std::get<LowLinkMap::Link>(apparent.link_low_maps[1].target);
    // Start 1 and count 2 cover low links 1 and 2, the translation and rotation links of the free
    // base, so the tip has no low link of its own.
    EXPECT_EQ(tip.start, 1u);
    EXPECT_EQ(tip.count, 2u);
    ASSERT_TRUE(tip.offset.has_value());
    EXPECT_EQ(tip.offset->translation, (korvane_math::Vec3{{0.5f, 0, 0}}));
    // The base's mass includes the tip's sphere.
    const float sphere_mass = 1000.0f * 4.1887903f * 0.001f;
    // Low link 2 is the base's rotational link. One sphere of radius 0.1 weighs about 4.189, so
    // about 8.378 is expected. The arm's smaller sphere would add roughly 0.52, far beyond the
    // tolerance, so this also shows that a jointed child is not merged.
    EXPECT_NEAR(model.get<velorin_core::model::link::LinkInertias>().values[2].mass, 2 * sphere_mass, 1e-3f);
    // The arm's low link sits at the joint anchor: map offset −pos.
    const auto& arm = std::get<LowLinkMap::Link>(apparent.link_low_maps[2].target);
    ASSERT_TRUE(arm.offset.has_value());
    EXPECT_EQ(arm.offset->translation, (korvane_math::Vec3{{0, 0, -0.1f}}));
    // The arm's own origin, seen from the anchor 0.1 above it, lies at z = -0.1, which confirms
    // the direction in which the offset is applied.
    EXPECT_EQ(apparent.link_low_maps[2].transform_point_to_low(korvane_math::Vec3::zero()),
              (korvane_math::Vec3{{0, 0, -0.1f}}));
    // collider_geometries runs parallel to the scene's colliders: entry i names the geometry that
    // collider i came from.
    EXPECT_EQ(apparent.collider_geometries.size(), scene.colliders.size());
}

TEST(CompileLinkTreeTest, FixedBodyMergesIntoTheWorldAndMassRule) {
    Link root = link("table", {{1, 0, 0}});
    root.geoms.push_back(sphere(0.1f, {}, "top"));
    Link leg = link("leg", {{0, 0, -1}});
    leg.geoms.push_back(sphere(0.1f, {}, "foot"));
    root.children.push_back(leg);
    kvr::World world;
    world.hierarchy.bodies.push_back(body(root));
    const auto model = compiled(world);
    const auto& apparent = model.get<ApparentModel>();
    const auto& root_map = std::get<LowLinkMap::Link>(apparent.link_low_maps[0].target);
    // With neither a joint nor free motion, the table maps to low link 0, the world, and its pose
    // survives as the offset (1, 0, 0).
    EXPECT_EQ(root_map.start, 0u);
    EXPECT_EQ(root_map.count, 1u);
    EXPECT_EQ(root_map.offset->translation, (korvane_math::Vec3{{1, 0, 0}}));
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    ASSERT_EQ(scene.colliders.size(), 2u);
    // Visited from the last link down: the leg's foot comes first, in world coordinates.
    EXPECT_EQ(apparent.collider_geometries, (std::vector<uint64_t>{1, 0}));
    // Collider 0 is the foot, geometry 1. Its position adds up the chain: table (1, 0, 0) plus leg
    // (0, 0, -1) gives (1, 0, -1).
    EXPECT_EQ(scene.colliders[0].translation, (korvane_math::Vec3{{1, 0, -1}}));

    // A jointed link without mass is refused; a massless fixed body is not.
    Link massless = link("ghost");
    massless.joints.push_back(joint(JointType::Revolute));
    kvr::World ghost;
    ghost.hierarchy.bodies.push_back(body(massless));
    EXPECT_EQ(refused(ghost), "Dynamic link \"ghost\" must have positive mass, got 0");
    kvr::World empty_fixed;
    empty_fixed.hierarchy.bodies.push_back(body(link("plate")));
    EXPECT_EQ(refused(empty_fixed), "compiled");
}

// Links that cannot move on their own are held to a rigid body's rules as the
// body they are merged into; a moving link's own inertia still is.
TEST(CompileLinkTreeTest, WeldedLinksAreCheckedAsTheirMergedBody) {
    auto authored = [](float mass, kvr::Vec3 moments) {
        kvr::physics::Inertia i;
        i.pos = kvr::Vec3{};
        i.mass = mass;
        i.diag_inertia = moments;
        return i;
    };
    // The accepted and the refused scene both use this jointed link, so what differs is its own
    // inertia and what is welded to it.
    auto shank = [&](kvr::physics::Inertia own) {
        Link l = link("shank", {{0, 0, -0.2f}});
        l.joints.push_back(joint(JointType::Revolute, {{0, 1, 0}}, "knee"));
        l.inertial = own;
        return l;
    };
    const kvr::physics::Inertia sound = authored(0.5f, {{1e-2f, 1e-2f, 2e-3f}});
    const kvr::physics::Inertia point = authored(0.01f, {{0, 0, 0}});
    // A rigid body's largest principal moment may not exceed the sum of the other two. Here 0.001
    // + 0.001 is less than 0.01, so this tensor would fail on its own.
    const kvr::physics::Inertia flat = authored(0.05f, {{1e-3f, 1e-3f, 1e-2f}});

    // Frame links on a jointed link: a point mass and a triangle-breaking mount.
    Link contact = link("contact", {{0, 0, -0.16f}});
    contact.inertial = point;
    Link mount = link("mount");
    mount.inertial = flat;
    Link leg = shank(sound);
    leg.children = {contact, mount};
    Link base = link("base");
    base.geoms.push_back(sphere(0.1f));
    base.children.push_back(leg);
    kvr::World frames;
    frames.hierarchy.bodies.push_back(body(base, true));
    // Merged into the shank, the moments come to about 0.01125, 0.01125 and 0.012. They are
    // positive and 0.012 is below 0.0225, so the body passes.
    EXPECT_EQ(refused(frames), "compiled");

    // A dummy free root with a singular tensor, the trunk welded below it.
    Link dummy = link("base_link");
    dummy.inertial = authored(1e-6f, {{0, 5.9604645e-14f, 3e-6f}});
    Link trunk = link("trunk");
    trunk.inertial = authored(80.0f, {{1.5f, 7.0f, 7.5f}});
    dummy.children.push_back(trunk);
    kvr::World root;
    root.hierarchy.bodies.push_back(body(dummy, true));
    const auto model = compiled(root);
    // Index 2 is again the rotational link of a free body. The dummy's 1e-6 vanishes within the
    // tolerance, leaving the trunk's 80.
    EXPECT_NEAR(model.get<velorin_core::model::link::LinkInertias>().values[2].mass, 80.0f, 1e-3f);

    // Refused: a moving link that is a point mass itself, and a body of two
    // point masses (a rod without thickness).
    kvr::World moving;
    moving.hierarchy.bodies.push_back(body(shank(point)));
    EXPECT_EQ(refused(moving),
              "Invalid inertia for Link at link index 0 (\"shank\"): non-positive principal inertia [[0.0, 0.0, 0.0]]");
    Link lone = link("lone");
    lone.inertial = point;
    lone.children.push_back(contact);
    kvr::World points;
    points.hierarchy.bodies.push_back(body(lone, true));
    // Two masses of 0.01 lying 0.16 apart give 0.005 * 0.16² = 0.000128 about the two axes across
    // the line joining them, and 0 about the line itself. That zero is what gets refused.
    EXPECT_EQ(refused(points),
              "Invalid inertia for Link at link index 0 (\"lone\"): non-positive principal inertia [[0.000128, "
              "0.000128, 0.0]]");
}

// Joint names must be unique even between joints of different type on one link. The loop below
// brackets the length under which a joint anchor counts as the link origin.
TEST(CompileLinkTreeTest, DuplicateNamesAndAnchorThreshold) {
    Link root = link("root");
    root.joints.push_back(joint(JointType::Revolute, {{0, 0, 1}}, "j"));
    root.joints.push_back(joint(JointType::Slide, {{0, 0, 1}}, "j"));
    root.geoms.push_back(sphere(0.1f));
    kvr::World world;
    world.hierarchy.bodies.push_back(body(root));
    EXPECT_EQ(refused(world), "Duplicate joint name 'j'");

    // An anchor of 5e-7 is dropped and the map has no offset, while exactly 1e-6 is kept, so the
    // boundary value belongs to the kept side.
    for (const auto& [z, has_offset] : {std::pair{5e-7f, false}, std::pair{1e-6f, true}}) {
        Link l = link("l");
        Joint j = joint(JointType::Revolute);
        j.pos = {{0, 0, z}};
        l.joints.push_back(j);
        l.geoms.push_back(sphere(0.1f));
        kvr::World w;
        w.hierarchy.bodies.push_back(body(l));
        const auto model = compiled(w);
        const auto& map = std::get<LowLinkMap::Link>(model.get<ApparentModel>().link_low_maps[0].target);
        EXPECT_EQ(map.offset.has_value(), has_offset) << z;
    }
}

TEST(CompileLinkTreeTest, DefaultPipelineAndUnassignedStayLargest) {
    const auto model = compiled(kvr::World{});
    // An empty world still receives the pipelines. The count pins the stages of the step pipeline,
    // so adding or removing one there means updating this number.
    EXPECT_EQ(model.get<pipeline::Pipelines>().step.len(), 9u);
    // As the largest uint64_t, the marker cannot be mistaken for a real index, which would have to
    // be smaller than some container's size.
    EXPECT_EQ(kUnassigned, std::numeric_limits<uint64_t>::max());
}

}  // namespace
}  // namespace velorin_hl::testing
