/*
 * Checks the viewer that maps authored links, bodies and joints onto the compiled low-level scene
 * and its instance data. The fixture compiles one world, makes data for it and builds a viewer
 * over the model; the tests then go through that viewer to read poses and velocities, add forces,
 * override masses and joint values, set coordinates and walk the tree. Jointless links are merged
 * into the link that carries them, so much of the arithmetic here is about shifting quantities
 * between a link's own origin and its carrier's. Poses are read from instance data, so kinematics
 * has to run after coordinates change. Overrides land in the data and leave the model as it was.
 */
#include "velorin_hl/model/view/scene_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../scenes.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/constraint.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/pipeline/forward/resolve_world_forces.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_hl::testing {
namespace {

using model::view::ExternalForce;
using model::view::SceneTreeViewer;
using Vec = korvane_math::Vec3;

// "arm": a hinge about z at the origin carrying "upper" (a sphere of mass
// 1 at the link origin) with two jointless children merged into it: "tip"
// one metre along x (a sphere of mass 1) and the empty "elbow". "free": a
// floating sphere at (1, 2, 3). "target": a mocap body. "wrist": a hinge,
// then a ball joint "shoulder".
kvr::World viewer_world() {
    auto mass_sphere = [] {
        // Solves m = 1000 · 4/3 · π · r³ for m = 1, giving r ≈ 0.062. Unit masses keep the
        // expected moments in the override test to whole numbers.
        Geometry g = sphere(std::cbrt(3.0f / (4.0f * std::numbers::pi_v<float> * 1000.0f)));  // mass 1
        return g;
    };
    kvr::World world;
    Link upper = link("upper");
    upper.joints.push_back(joint(JointType::Revolute, {{0, 0, 1}}, "hinge"));
    upper.geoms.push_back(mass_sphere());
    Link tip = link("tip", {{1, 0, 0}});
    tip.geoms.push_back(mass_sphere());
    upper.children.push_back(tip);
    upper.children.push_back(link("elbow", {{0, 1, 0}}));  // massless, merged too
    // The order of these pushes matters: the tests fetch bodies by index, with the arm at 0, the
    // floating sphere at 1, the mocap body at 2 and the wrist at 3.
    world.hierarchy.bodies.push_back(body(upper));

    Link ball = link("free_root", {{1, 2, 3}});
    ball.geoms.push_back(mass_sphere());
    world.hierarchy.bodies.push_back(body(ball, true));

    Link target = link("target", {{0, 0, 5}});
    kvr::multibody::body::Body mocap = body(target);
    mocap.mocap = true;
    world.hierarchy.bodies.push_back(mocap);

    Link wrist = link("wrist");
    wrist.joints.push_back(joint(JointType::Revolute, {{1, 0, 0}}, "twist"));
    wrist.geoms.push_back(mass_sphere());
    Link hand = link("hand", {{0, 0, -1}});
    // The ball joint follows the hinge in the same body, so its quaternion comes after the hinge
    // angle in the body's coordinates. Its name appears in an expected error message.
    hand.joints.push_back(joint(JointType::Ball, {{0, 0, 1}}, "shoulder"));
    hand.geoms.push_back(mass_sphere());
    wrist.children.push_back(hand);
    world.hierarchy.bodies.push_back(body(wrist));
    return world;
}

// Holds the model, its instance data and the viewer for one test. GoogleTest builds a new fixture
// for each test, so overrides and written coordinates don't leak between them. The members are
// declared in order of dependence and are therefore destroyed in reverse, with the viewer first
// and the model last.
struct ViewerFixture : ::testing::Test {
    void SetUp() override {
        auto compiled = compile::compile_world(viewer_world());
        ASSERT_TRUE(compiled.has_value()) << compiled.error().display();
        // The model is moved to its final place before the data and the viewer are made from it,
        // so both are built from the fixture's own object and not from the local result.
        model.emplace(std::move(*compiled));
        data.emplace(data::make_data(*model));
        auto made = SceneTreeViewer::create(*model);
        ASSERT_TRUE(made.has_value()) << made.error();
        viewer.emplace(*made);
    }

    // Forward kinematics at the world's current coordinates.
    void run_kinematics() {
        // Turns the coordinates in DofKinematics into link kinematics and global transforms. Call
        // it after changing coordinates and before reading poses or centres of mass, or resolving
        // world forces.
        velorin_core::algorithm::forward_kinematics::forward_kinematics(
            viewer->low_scene(), data->get_mut<velorin_core::data::kinematics::LinkKinematics>(),
            data->get_mut<velorin_core::data::kinematics::GlobalTransforms>(),
            data->get<velorin_core::data::DofKinematics>());
    }

    // Dereferences the lookup without a check, so the name must exist in viewer_world. The test
    // for missing names calls the viewer directly instead.
    model::view::LinkView link_named(std::string_view name) { return *viewer->get_link_by_name(name); }

    std::optional<velorin_core::model::Model> model;
    std::optional<velorin_core::data::InstanceState> data;
    std::optional<SceneTreeViewer> viewer;
};

void expect_vec(const Vec& a, const Vec& b, float tolerance = 1e-5f) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

TEST(QuatFromRotationTest, FourBranchesGiveTheSameRotation) {
    const float h = std::sqrt(0.5f);
    // Components are x, y, z, w. The half turns about x, y and z have w = 0 and trace −1, with a
    // different largest diagonal entry each time. The last case has w² = 0.25, so its trace 4w² −
    // 1 is 0 and its diagonal entries are all 0 too, right at a tie between the choices.
    const korvane_math::Quat cases[] = {{0, 0, 0, 1}, {h, 0, 0, h}, {1, 0, 0, 0},
                                        {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, -0.5f, 0.5f, -0.5f}};
    for (const auto& q : cases) {
        const auto m = q.rotation_matrix();
        // Compares matrices and not quaternions, because q and −q are the same rotation and
        // pose_quat may return either sign.
        const auto back = model::view::pose_quat(m).rotation_matrix();
        for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(back.data[i], m.data[i], 1e-6f);
    }
    // A half turn about x lands in the second branch: the negated quaternion.
    const auto half_turn = model::view::pose_quat(korvane_math::Quat{1, 0, 0, 0}.rotation_matrix());
    EXPECT_FLOAT_EQ(half_turn.x, -1.0f);
}

TEST_F(ViewerFixture, LookupsPosesAndVelocities) {
    auto missing = viewer->get_link_by_name("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "failed to get link by name:nope");

    // A quarter turn of the hinge puts the merged tip at (0, 1, 0).
    const auto arm = viewer->body(0);
    // The arm has no floating base and its hinge is its first joint, so the start of the joint
    // range is the hinge angle itself.
    data->get_mut<velorin_core::data::DofKinematics>().pos[arm.joint_dof_pos_indices().first] =
        std::numbers::pi_v<float> / 2;
    run_kinematics();
    const auto tip = link_named("tip");
    expect_vec(tip.get_pose(*data).translation, {{0, 1, 0}});
    const float h = std::sqrt(0.5f);
    const auto q = tip.get_pose(*data).rotation;
    EXPECT_NEAR(q.z, h, 1e-6f);
    EXPECT_NEAR(q.w, h, 1e-6f);
    // The hinge turning at 2 rad/s: the tip's origin moves at ω × d = (−2, 0, 0).
    auto& velocities = data->get_mut<velorin_core::data::kinematics::LinkKinematics>().velocities;
    // Written straight into the data after kinematics has run, because run_kinematics passes this
    // same component as an output. The angular part comes first, then the linear part at the low
    // link's origin.
    velocities[tip.low_index()] = {{{0, 0, 2}}, Vec::zero()};
    const auto vel = tip.get_vel(*data);
    // The six values are angular in 0 to 2 and linear in 3 to 5. The tip's offset is already
    // turned to (0, 1, 0), so the expected linear part is (0, 0, 2) × (0, 1, 0) = (−2, 0, 0).
    EXPECT_NEAR(vel[2], 2.0f, 1e-6f);
    EXPECT_NEAR(vel[3], -2.0f, 1e-5f);
    EXPECT_NEAR(vel[4], 0.0f, 1e-5f);

    // A mocap link: zero velocity, its pose written directly; others refuse it.
    const auto target = link_named("target");
    EXPECT_EQ(target.get_vel(*data), (std::array<float, 6>{}));
    ASSERT_TRUE(target.set_pose_unchecked(*data, {{0, 0, 0, 1}, {{7, 8, 9}}}).has_value());
    expect_vec(target.get_pose(*data).translation, {{7, 8, 9}});
    // The tip moves with its carrier's joints, so it has no pose of its own to write, and the call
    // returns an error.
    auto refused = tip.set_pose_unchecked(*data, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "set_pose_unchecked is only for mocap object");
}

TEST_F(ViewerFixture, ExternalForcesLandOnTheCarryingLowLink) {
    // Adding and resolving forces uses the global transforms, so they need to hold the rest pose
    // first. There the rotation is the identity, and world and link axes agree.
    run_kinematics();
    const auto tip = link_named("tip");
    const auto& forces = data->get<velorin_core::data::DynamicsData>().external_forces;
    // World forces wait for the rotation of the next forward-kinematics pass.
    auto resolve = [&] {
        velorin_core::pipeline::forward::resolve_world_forces(
            data->get_mut<velorin_core::data::DynamicsData>(),
            data->get<velorin_core::data::kinematics::GlobalTransforms>());
    };
    // A world force (0, 0, 1) at the tip's origin: about the low link's
    // origin it is the force with torque (1, 0, 0) × (0, 0, 1) = (0, −1, 0).
    tip.add_external_force(*data, ExternalForce{Vec::zero(), {{0, 0, 1}}, false});
    // Nothing shows in external_forces yet: the world force is held back until resolve() runs.
    expect_vec(forces[tip.low_index()].linear, Vec::zero());
    resolve();
    expect_vec(forces[tip.low_index()].linear, {{0, 0, 1}});
    expect_vec(forces[tip.low_index()].angular, {{0, -1, 0}});
    // Without a point it acts through the tip's origin all the same: twice the sum.
    tip.add_external_force(*data, ExternalForce{std::nullopt, {{0, 0, 1}}, false});
    // Resolving adds to what is already there and consumes the pending force, so the second unit
    // force makes 2 and not 3.
    resolve();
    expect_vec(forces[tip.low_index()].linear, {{0, 0, 2}});
    expect_vec(forces[tip.low_index()].angular, {{0, -2, 0}});
    // A copy, since forces is a reference to live data and would otherwise be compared with
    // itself. A mocap link has no low link to carry the force, so the linear parts must not
    // change.
    const auto before = forces;
    link_named("target").add_external_force(*data, ExternalForce{std::nullopt, {{1, 1, 1}}, true});
    for (size_t i = 0; i < forces.size(); ++i) expect_vec(forces[i].linear, before[i].linear);
}

TEST_F(ViewerFixture, MassPropertyOverrides) {
    const auto tip = link_named("tip");
    const auto upper = link_named("upper");
    const uint64_t low = upper.low_index();
    // Both links share one low link, so an override on either changes the same summed inertia. The
    // checks below therefore look at differences from the model's value.
    ASSERT_EQ(tip.low_index(), low);
    const auto& model_low = model->get<velorin_core::model::LinkInertias>().values[low];

    // Doubling the tip's mass keeps its inertia about its centre: the low
    // link gains one unit of mass at (1, 0, 0) and nothing else.
    run_kinematics();
    // Read before the override to show that changing the mass leaves the tip's own centre in
    // place, although the combined centre of the low link moves.
    const auto com_before = tip.get_com_pose(*data).translation;
    ASSERT_TRUE(tip.override_mass(*data, 2.0f));
    const auto& world_low = data->get<velorin_core::model::LinkInertias>().values[low];
    EXPECT_NEAR(world_low.mass, model_low.mass + 1.0f, 1e-5f);
    // The first moment is mass times centre, so one extra unit at (1, 0, 0) adds 1 · (1, 0, 0).
    expect_vec(world_low.first_moment, model_low.first_moment + Vec{{1, 0, 0}});
    EXPECT_NEAR(world_low.inertia.data[3], model_low.inertia.data[3] + 1.0f, 1e-5f);  // yy gains m·x²
    EXPECT_NEAR(world_low.inertia.data[0], model_low.inertia.data[0], 1e-6f);         // xx unchanged
    expect_vec(tip.get_com_pose(*data).translation, com_before);
    // A tolerance of 0 asks for exact equality: the override must not write through to the shared
    // model.
    EXPECT_NEAR(model->get<velorin_core::model::LinkInertias>().values[low].mass, model_low.mass, 0.0f);

    struct Case {
        const char* what;
        bool expected;
        std::function<bool()> call;
    };
    // The calls run in order on the same data, so an accepted override is still in force for the
    // cases after it. That is why the comparison further down takes a new snapshot for each case.
    const Case cases[] = {
        {"triangle rule broken", false,
         [&] {
             // A real body's largest principal moment can't exceed the sum of the other two, and
             // here 1 + 1 < 3.
             return upper.override_inertia(*data, {1, 1, 3, 0, 0, 0});
         }},
        {"triangle rule met", true,
         [&] {
             // Equality, 1 + 1 = 2, is the limit of a flat body and is accepted.
             return upper.override_inertia(*data, {1, 1, 2, 0, 0, 0});
         }},
        {"non-finite tensor", false,
         [&] {
             return upper.override_inertia(*data, {NAN, 1, 1, 0, 0, 0});
         }},
        {"indefinite tensor", false,
         [&] {
             // The off-diagonal 2 gives principal moments 1 + 2 = 3, 1 and 1 − 2 = −1, so the
             // tensor is refused although its diagonal looks fine.
             return upper.override_inertia(*data, {1, 1, 1, 2, 0, 0});
         }},
        {"principal moments", true,
         [&] {
             // Moments with the rotation of their axes, here the identity. They meet the triangle
             // rule, as 1 + 2 ≥ 2.
             return upper.override_principal_inertia(*data, {{1, 2, 2}}, {0, 0, 0, 1});
         }},
        {"principal triangle broken", false,
         [&] {
             return upper.override_principal_inertia(*data, {{1, 1, 3}}, {0, 0, 0, 1});
         }},
        {"zero mass", false, [&] { return upper.override_mass(*data, 0.0f); }},
        {"non-finite centre", false,
         [&] {
             return upper.override_center_of_mass(*data, {{INFINITY, 0, 0}});
         }},
        {"mocap link", false, [&] { return link_named("target").override_mass(*data, 1.0f); }},
        {"nothing given", true,
         [&] { return upper.override_mass_properties(*data, std::nullopt, std::nullopt, std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so that it still holds the old mass after the call. A refused override must
        // leave the low link's mass exactly as it was.
        const auto low_before = data->get<velorin_core::model::LinkInertias>().values[low];
        EXPECT_EQ(c.call(), c.expected);
        if (!c.expected) {
            EXPECT_EQ(data->get<velorin_core::model::LinkInertias>().values[low].mass, low_before.mass);
        }
    }
}

TEST_F(ViewerFixture, DofRangesAndPositions) {
    const auto free_body = viewer->body(1);
    // Three for translation and four for the quaternion, against three linear and three angular
    // velocities. Position and velocity ranges therefore differ in length and must not be used for
    // one another.
    EXPECT_EQ(free_body.dof_pos_indices().length, 7u);
    EXPECT_EQ(free_body.dof_vel_indices().length, 6u);
    // The floating base is not counted as a joint, so a body with nothing but a free base has the
    // empty range.
    EXPECT_EQ(free_body.joint_dof_pos_indices(), (model::view::DofRange{}));
    // The free body starts at its authored pose.
    const auto& pos = data->get<velorin_core::data::DofKinematics>().pos;
    const uint64_t first = free_body.dof_pos_indices().first;
    EXPECT_EQ(std::vector<float>(pos.begin() + first, pos.begin() + first + 7),
              (std::vector<float>{1, 2, 3, 0, 0, 0, 1}));
    EXPECT_EQ(viewer->body(2).dof_pos_indices(), (model::view::DofRange{}));

    const auto wrist = viewer->body(3);
    // One hinge angle and a four-value quaternion make 5 positions; one hinge rate and three
    // angular rates make 4 velocities.
    EXPECT_EQ(wrist.dof_pos_indices().length, 5u);
    EXPECT_EQ(wrist.dof_vel_indices().length, 4u);
    ASSERT_TRUE(wrist.set_dof_pos(*data, std::vector<float>{0.5f, 0, 0, 0, 1}, true).has_value());
    EXPECT_EQ(pos[wrist.dof_pos_indices().first], 0.5f);
    // The hinge value 0.7 is valid and comes before the bad quaternion of length 2. Since the
    // coordinate still reads 0.5 afterwards, the whole vector is checked before any of it is
    // written.
    auto bad = wrist.set_dof_pos(*data, std::vector<float>{0.7f, 0, 0, 0, 2}, true);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "The quaternion of joint 'shoulder' is invalid. [0.0, 0.0, 0.0, 2.0]");
    EXPECT_EQ(pos[wrist.dof_pos_indices().first], 0.5f);  // nothing written
    // A zero quaternion has no direction to rotate by. The floating base has its own message
    // because there is no joint name to report.
    auto bad_base = free_body.set_dof_pos(*data, std::vector<float>{0, 0, 0, 0, 0, 0, 0}, true);
    ASSERT_FALSE(bad_base.has_value());
    EXPECT_EQ(bad_base.error(), "The floating base quaternion is invalid. [0.0, 0.0, 0.0, 0.0]");
    auto not_finite = wrist.set_dof_pos(*data, std::vector<float>{NAN, 0, 0, 0, 1}, true);
    ASSERT_FALSE(not_finite.has_value());
    EXPECT_EQ(not_finite.error(), "dof_pos[0] is nan, not a finite number");
    EXPECT_EQ(pos[wrist.dof_pos_indices().first], 0.5f);
    EXPECT_FALSE(wrist.set_dof_pos(*data, std::vector<float>{0.5f}, true).has_value());  // too short
}

TEST_F(ViewerFixture, DescendentLinks) {
    // Drains the walk into a list of names, taking the iterator by value. The braces below give it
    // the viewer, the link to start from and the link whose subtree bounds the walk.
    auto names = [&](model::view::DescendentLinksIter walk) {
        std::vector<std::string> out;
        while (auto link = walk.next()) out.push_back(link->link().name.value_or(""));
        return out;
    };
    const uint64_t upper = link_named("upper").index();
    const uint64_t wrist = link_named("wrist").index();
    // The starting link itself isn't listed, and siblings come in authored order.
    EXPECT_EQ(names({*viewer, upper, upper}), (std::vector<std::string>{"tip", "elbow"}));
    EXPECT_EQ(names({*viewer, wrist, wrist}), (std::vector<std::string>{"hand"}));
    // Started below the stop link: its children, then the rest of the stop link's.
    EXPECT_EQ(names({*viewer, link_named("tip").index(), upper}), (std::vector<std::string>{"elbow"}));
    // The hand has no children and no later siblings, and the walk doesn't climb past the stop
    // link, so it ends at once.
    EXPECT_TRUE(names({*viewer, link_named("hand").index(), wrist}).empty());
}

TEST_F(ViewerFixture, JointOverridesKeepTheModel) {
    const auto hinge = *viewer->get_joint_by_name("hinge");
    // Joint values are stored per low joint, so the authored joint's low index is needed to read
    // them from either the model or the data.
    const uint64_t low = hinge.joint().low_joint;
    const float model_value = model->get<velorin_core::model::joint::JointArmatures>().values[low];
    for (float refused : {-1e-9f, NAN, INFINITY}) hinge.set_armature_override(*data, refused);
    // The data has no armature component of its own until a value is accepted, so a null pointer
    // shows that the three refused values left no trace.
    EXPECT_EQ(data->try_get<velorin_core::model::joint::JointArmatures>(), nullptr);
    // Negative zero compares equal to zero, so it passes where −1e-9 was refused. This first
    // accepted value creates the component in the data.
    hinge.set_armature_override(*data, -0.0f);
    ASSERT_NE(data->try_get<velorin_core::model::joint::JointArmatures>(), nullptr);
    EXPECT_EQ(data->get<velorin_core::model::joint::JointArmatures>().values[low], 0.0f);
    hinge.set_frictionloss_override(*data, 0.25f);
    EXPECT_EQ(data->get<velorin_core::model::constraint::JointFrictionLosses>().values[low], 0.25f);
    // The data now carries its own values for this world, while the model, which other worlds may
    // share, keeps the compiled one.
    EXPECT_EQ(model->get<velorin_core::model::joint::JointArmatures>().values[low], model_value);
}

}  // namespace
}  // namespace velorin_hl::testing
