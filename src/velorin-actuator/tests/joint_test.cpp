/*
 * Follows joint actuators along the routes by which they act on a hinge: an explicit generalized
 * force, a damping coefficient taken implicitly, and a bounded constraint row. The helpers place
 * the hinge at a chosen position and evaluate one stage without stepping, so results can be
 * compared with hand-computed numbers. Other tests check which stages a compiled model includes
 * and activates, and how actuator length is measured on ball and translation joints.
 */
#include "velorin_actuator/low/joint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scenes.hpp"
#include "velorin_actuator/ext.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/force_law.hpp"
#include "velorin_actuator/low/pipeline.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/explicit_force/plugin.hpp"

namespace velorin_actuator::testing {
namespace {

using low::data::ActuatorData;

// The explicit generalized forces of the actuators at hinge position q.
std::vector<float> explicit_forces(Stepped& world, float q) {
    world.kinematics().pos[0] = q;
    return velorin_actuator::testing::explicit_forces(world);
}

struct Rows {
    velorin_core::pipeline::constraints::UnilateralBuffer unilateral;
    velorin_core::pipeline::constraints::EqualityBuffer equality;
};

Rows constraint_rows(Stepped& world, float q, float dt) {
    world.kinematics().pos[0] = q;
    auto& pools = velor_utils::mem::mem_pool();
    auto pipeline = velorin_core::data::PipelineData::take(pools, world.model);
    Rows rows;
    // Both buffers are reset with the world's velocity count before the build, and only the joint
    // actuator plug-in runs on them, so the rows counted by the tests come from actuators and not
    // from contacts or limits.
    rows.unilateral.reset(world.kinematics().vel.size());
    rows.equality.reset(world.kinematics().vel.size());
    velorin_core::pipeline::constraints::plugin::ConstraintBuildContext context{
        world.model, world.data, *pipeline, pools, rows.unilateral, rows.equality, dt};
    low::joint::JointActuatorConstraint().build_constraints(context);
    return rows;
}

TEST(JointActuator, ExplicitForces) {
    struct Case {
        const char* actuator;
        float control;
        float q;
        float expected;
    };
    // The force is gain times control plus bias, clamped and then multiplied by the gear. The
    // position case gives 10·(1 − 0.5) = 5 and the affine one 2·1 + 1 − 4·0.5 = 1. With ctrlrange,
    // control 3 becomes 1 before the gain applies. With forcerange, 5 is cut to 2 and then geared
    // to 6; clamping after the gear would give 2.
    const Case cases[] = {
        {R"(<motor joint="hinge" gear="2"/>)", 3.0f, 0.0f, 6.0f},
        {R"(<position joint="hinge" kp="10"/>)", 1.0f, 0.5f, 5.0f},
        {R"(<velocity joint="hinge" kv="3"/>)", 2.0f, 0.5f, 6.0f},  // damping acts implicitly
        {R"(<motor joint="hinge" ctrlrange="-1 1" ctrllimited="true"/>)", 3.0f, 0.0f, 1.0f},
        {R"(<motor joint="hinge" forcerange="-2 2" forcelimited="true" gear="3"/>)", 5.0f, 0.0f, 6.0f},
        {R"(<general joint="hinge" biastype="affine" biasprm="1 -4 0" gainprm="2"/>)", 1.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actuator);
        Stepped world(compile_ok(arm(c.actuator)));
        world.data.get_mut<ActuatorData>().ctrls[0] = c.control;
        EXPECT_NEAR(explicit_forces(world, c.q)[0], c.expected, 1e-5f);
    }
}

// A world that overrides its parameters acts with its own copy; other worlds
// keep the model's.
TEST(JointActuator, PerWorldParameterOverride) {
    const Model model = compile_ok(arm(R"(<motor joint="hinge"/>)"));
    Stepped changed(model), unchanged(model);
    for (Stepped* world : {&changed, &unchanged}) world->data.get_mut<ActuatorData>().ctrls[0] = 1.0f;
    velorin_actuator::ext::override_buf(changed.data, changed.model);
    // At control 1 the force equals the gain, so 4 against 1 shows which parameter set each world
    // reads.
    changed.data.get_mut<low::model::LowActuatorMutableParamsSet>().params[0].gain = 4.0f;
    EXPECT_FLOAT_EQ(explicit_forces(changed, 0.0f)[0], 4.0f);
    EXPECT_FLOAT_EQ(explicit_forces(unchanged, 0.0f)[0], 1.0f);
}

TEST(JointActuator, DisabledModelAppliesNothing) {
    Stepped world(compile_ok(arm(R"(<motor joint="hinge"/>)")));
    world.model.get_mut<low::model::LowActuatorModel>().enabled = false;
    EXPECT_FALSE(low::pipeline::BuildExplicitActuatorForces().is_active(world.model));
    EXPECT_FALSE(low::joint::JointActuatorConstraint().is_active(world.model));
}

// The actuator plug-ins and the joint rows join the step only for what the
// model holds; with the model's switch off, they do nothing.
TEST(JointActuator, StagesRunOnlyForActuatorsTheModelHolds) {
    struct Case {
        const char* name;
        const char* actuator;
        bool forces;
        bool rows;
    };
    const Case cases[] = {
        {"no actuator", "", false, false},
        {"a motor", R"(<motor joint="hinge"/>)", true, false},
        {"a force-ranged damped position",
         R"(<position joint="hinge" kp="10" kv="2" forcerange="-1 1" forcelimited="true"/>)", true, true},
    };
    for (const Case& c : cases) {
        Model model = compile_ok(arm(c.actuator));
        // Compiled in only where needed, and active where present.
        using velorin_core::pipeline::constraints::ConstraintPluginSet;
        using velorin_core::pipeline::explicit_force::ExplicitForcePluginSet;
        // Being compiled in and being active are separate questions: the set is fixed by what the
        // builder found, while is_active also follows the model's switch, as the checks after the
        // switch is cleared show.
        EXPECT_EQ(
            model.get<ExplicitForcePluginSet>().index_of<low::pipeline::BuildExplicitActuatorForces>().has_value(),
            c.forces)
            << c.name;
        EXPECT_EQ(model.get<ConstraintPluginSet>().index_of<low::joint::JointActuatorConstraint>().has_value(), c.rows)
            << c.name;
        EXPECT_EQ(low::pipeline::BuildExplicitActuatorForces().is_active(model), c.forces) << c.name;
        // Expected for the plain motor too, although it has no damping: this stage follows the
        // presence of actuators.
        EXPECT_EQ(low::pipeline::BuildImplicitActuatorDamping().is_active(model), c.forces) << c.name;
        EXPECT_EQ(low::joint::JointActuatorConstraint().is_active(model), c.rows) << c.name;
        model.get_mut<low::model::LowActuatorModel>().enabled = false;
        EXPECT_FALSE(low::pipeline::BuildExplicitActuatorForces().is_active(model)) << c.name;
        EXPECT_FALSE(low::joint::JointActuatorConstraint().is_active(model)) << c.name;
    }
}

TEST(JointActuator, ImplicitDampingCoefficient) {
    using low::force_law::implicit_damping_coefficient;
    low::model::LowActuatorParams p;
    p.stiffness = 10.0f;
    EXPECT_EQ(implicit_damping_coefficient(p, false, 0.01f), 0.0f);  // no term
    // The flag brings in stiffness times the time step, 10 · 0.01 = 0.1, while damping is still
    // zero.
    EXPECT_FLOAT_EQ(implicit_damping_coefficient(p, true, 0.01f), 0.1f);
    p.damping = 2.0f;
    EXPECT_EQ(implicit_damping_coefficient(p, false, 0.01f), 2.0f);
}

TEST(JointActuator, ForceRangedPositionIsOneBoundedRow) {
    const float dt = 0.01f;
    Stepped world(compile_ok(arm(R"(<position joint="hinge" kp="10" kv="2" forcerange="-1 1" forcelimited="true"/>)")));
    world.data.get_mut<ActuatorData>().ctrls[0] = 1.0f;
    EXPECT_EQ(explicit_forces(world, 0.5f)[0], 0.0f);  // a row, not a force
    const Rows rows = constraint_rows(world, 0.5f, dt);
    ASSERT_EQ(rows.unilateral.num_rows(), 1u);
    const auto& row = rows.unilateral.params[0];
    // The row carries the spring and damper in compliant form: 1/(kv·dt) = 1/(2 · 0.01) = 50 is
    // added to the inverse effective mass.
    EXPECT_FLOAT_EQ(row.force.inv_eff_mass_add, 1.0f / (2.0f * dt));
    // The spring enters as a velocity offset, kp·(q − control)/kv = 10·(0.5 − 1)/2 = −2.5. At
    // rest, 2.5/50 = 0.05 is the impulse of the 5 N·m spring torque over one step.
    EXPECT_FLOAT_EQ(row.force.position_error, -2.5f);
    EXPECT_FLOAT_EQ(row.force.inv_eff_mass_scale, 1.0f);
    // The multiplier is an impulse, so the force range of ±1 is scaled by the time step to ±0.01.
    EXPECT_FLOAT_EQ(row.lambda_lower_bound, -dt);
    EXPECT_FLOAT_EQ(row.lambda_upper_bound, dt);
    EXPECT_TRUE(world.data.get<ActuatorData>().joint_constraint_rows[0].active);
}

TEST(JointActuator, RowWithoutJacobianResetsItsMultiplier) {
    Stepped world(compile_ok(
        arm(R"(<position joint="hinge" kp="10" kv="2" forcerange="-1 1" forcelimited="true" gear="0.00005"/>)")));
    // Held by reference across the build, so the checks below read what the build wrote to this
    // same entry.
    auto& row = world.data.get_mut<ActuatorData>().joint_constraint_rows[0];
    // Starts nonzero so that the zero at the end can only come from the build. The gear of 0.00005
    // is small enough for the row to be dropped.
    row.lambda = 0.7f;
    EXPECT_EQ(constraint_rows(world, 0.5f, 0.01f).unilateral.num_rows(), 0u);
    EXPECT_FALSE(row.active);
    EXPECT_EQ(row.lambda, 0.0f);
}

TEST(JointActuator, LengthOfBallAndTranslationJoints) {
    using velorin_core::model::joint::Joint;
    using velorin_core::model::joint::JointType;
    const float theta = 0.8f;
    const float s = std::sin(theta / 2), c = std::cos(theta / 2);
    low::model::LowActuatorParams p;
    p.gear = {0.0f, 0.0f, 1.0f};
    Joint ball;
    ball.type = JointType::R3;
    EXPECT_NEAR(low::joint::get_actuator_pos_vel(ball, p, std::vector<float>{0, 0, s, c}), theta, 1e-6f);
    // The negated quaternion is the same rotation, so the length stays 0.8. Taking 2·acos(w)
    // directly would give 2π − 0.8, about 5.48, as the angle.
    EXPECT_NEAR(low::joint::get_actuator_pos_vel(ball, p, std::vector<float>{0, 0, -s, -c}), theta, 1e-6f);
    // The identity has no rotation axis; the result must be exactly zero, not a division by a zero
    // sine.
    EXPECT_EQ(low::joint::get_actuator_pos_vel(ball, p, std::vector<float>{0, 0, 0, 1}), 0.0f);
    Joint translation;
    translation.type = JointType::T3;
    p.gear = {1.0f, 0.0f, 0.0f};
    // The length is the position projected on the gear: 1·0.3 + 0·5 + 0·7.
    EXPECT_FLOAT_EQ(low::joint::get_actuator_pos_vel(translation, p, std::vector<float>{0.3f, 5, 7}), 0.3f);
}

}  // namespace
}  // namespace velorin_actuator::testing
