/*
 * Checks that reset_world takes a stepped and altered world back to its model's start, and that a
 * refused reset leaves the world as it was. Every test starts from a Fixture: a model, a world of
 * it that has been stepped and given overrides, and the ResetInputs captured from the model. The
 * tests then reset with full, empty, short or overlong slices and look at positions, overrides and
 * the recorded step failure.
 */
#include "velorin/simulator/reset.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_hl/model/view/geometry.hpp"

namespace {

using velorin::simulator::ResetInputs;
using velorin_core::data::DofKinematics;
using velorin_core::data::GlobalTransforms;

// In MJCF, ref sets a joint's coordinate in the starting pose, so j0 does not start at zero and a
// reset that merely cleared the positions would be caught.
constexpr std::string_view kArm = R"(<mujoco><worldbody>
    <body name="p" pos="0 0 1"><joint name="j0" type="hinge" axis="0 1 0" ref="0.2"/>
      <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/>
      <body name="q" pos="0.5 0 0"><joint name="j1" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/></body></body>
    </worldbody></mujoco>)";

// Members are initialised in the order declared, and both world and inputs are made from model, so
// model has to stay first.
struct Fixture {
    velorin_core::model::Model model = velorin_test::model_of(velorin_test::world_of(kArm));
    velorin_core::data::InstanceState world = velorin_hl::data::make_data(model);
    ResetInputs inputs = ResetInputs::capture(model);

    Fixture() {
        for (int i = 0; i < 50; ++i) velorin::simulator::step(model, world);
        // These are the model's own values, so the inertias do not change; what the tests look for
        // is whether the world still holds a component of its own.
        world.insert(velorin_core::model::LinkInertias(model.get<velorin_core::model::LinkInertias>().values));
        world.insert(velorin_hl::model::geometry::GeomOverrides{});
        EXPECT_FALSE(velorin_core::model::options::set_gravity_override(world, {{0.0f, 0.0f, -1.0f}}));
    }
};

TEST(Reset, SteppedWorldBackToItsStart) {
    Fixture f;
    const auto fresh = velorin_hl::data::make_data(f.model);
    EXPECT_EQ(f.inputs.model_uid, f.model.uid());
    // The arm has no actuators, hence no controls to capture.
    EXPECT_TRUE(f.inputs.ctrl.empty());
    ASSERT_TRUE(
        velorin::simulator::reset_world(f.model, f.world, f.inputs.dof_pos, f.inputs.dof_vel, true, true, f.inputs));
    EXPECT_EQ(f.world.get<DofKinematics>().pos, fresh.get<DofKinematics>().pos);
    EXPECT_EQ(f.world.get<DofKinematics>().vel, std::vector<float>(2, 0.0f));
    EXPECT_EQ(f.world.try_get<velorin_core::model::LinkInertias>(), nullptr);
    EXPECT_EQ(f.world.try_get<velorin_hl::model::geometry::GeomOverrides>(), nullptr);
    EXPECT_NE(f.world.try_get<velorin_core::model::GravityOverride>(), nullptr);  // not a model parameter

    // Link transforms follow the reset positions.
    auto posed = velorin_hl::data::make_data(f.model);
    // The reference pose comes from running the kinematics on an unstepped world.
    velorin::simulator::forward_kinematic(f.model, posed);
    const auto& expected = posed.get<GlobalTransforms>().transforms;
    const auto& actual = f.world.get<GlobalTransforms>().transforms;
    for (size_t i = 0; i < expected.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[i].position[k], expected[i].position[k], 1e-6f);
    }
}

TEST(Reset, OverridesKeptUnlessAskedAndSlicesChecked) {
    Fixture f;
    ASSERT_TRUE(velorin::simulator::reset_world(f.model, f.world, {}, {}, false, false, f.inputs));
    EXPECT_NE(f.world.try_get<velorin_core::model::LinkInertias>(), nullptr);

    // One value for two dofs is accepted: it sets pos[0] to 0.7, and pos[1] keeps the value read
    // just before the call.
    const float leading[] = {0.7f};
    const float second = f.world.get<DofKinematics>().pos[1];
    ASSERT_TRUE(velorin::simulator::reset_world(f.model, f.world, leading, {}, false, false, f.inputs));
    EXPECT_EQ(f.world.get<DofKinematics>().pos[0], 0.7f);
    EXPECT_EQ(f.world.get<DofKinematics>().pos[1], second);

    // Three values for two dofs are refused, as velocities and then as positions. The 0.7 written
    // earlier and the world's own inertias must both survive the two refusals.
    const float too_long[] = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(velorin::simulator::reset_world(f.model, f.world, {}, too_long, false, true, f.inputs));
    EXPECT_FALSE(velorin::simulator::reset_world(f.model, f.world, too_long, {}, false, true, f.inputs));
    EXPECT_EQ(f.world.get<DofKinematics>().pos[0], 0.7f);
    EXPECT_NE(f.world.try_get<velorin_core::model::LinkInertias>(), nullptr);

    // The same scene built again is another model with its own uid, so a world of f.model is
    // refused although its sizes match.
    auto other = velorin_test::model_of(velorin_test::world_of(kArm));
    EXPECT_FALSE(velorin::simulator::reset_world(other, f.world, {}, {}, false, false, f.inputs));
}

}  // namespace

namespace {

// A world that stopped moving because its state was not finite starts clean
// from a reset: its failure is forgotten and it steps again.
TEST(Reset, ForgetsAFailedStep) {
    Fixture f;
    f.world.get_mut<DofKinematics>().vel[0] = std::numeric_limits<float>::quiet_NaN();
    // A non-finite velocity does not make step return an error; the failure is recorded in the
    // world and read back through last_step_failure.
    ASSERT_TRUE(velorin::simulator::step(f.model, f.world));
    using velorin_core::pipeline::constraints::last_step_failure;
    using velorin_core::pipeline::constraints::step_failure_text;
    using velorin_core::pipeline::constraints::StepFailure;
    ASSERT_EQ(last_step_failure(f.world), StepFailure::NonFiniteInput);
    EXPECT_EQ(step_failure_text(f.world), "its velocity is not finite");
    ASSERT_TRUE(
        velorin::simulator::reset_world(f.model, f.world, f.inputs.dof_pos, f.inputs.dof_vel, true, true, f.inputs));
    EXPECT_EQ(last_step_failure(f.world), StepFailure::None);
    EXPECT_EQ(step_failure_text(f.world), "");
    // Stepping again shows that the NaN itself is gone: had it stayed in vel, this step would
    // record NonFiniteInput once more.
    ASSERT_TRUE(velorin::simulator::step(f.model, f.world));
    EXPECT_EQ(last_step_failure(f.world), StepFailure::None);
    EXPECT_EQ(step_failure_text(f.world), "");
}

}  // namespace
