/*
 * Compiles small MJCF scenes built by one helper and checks how actuators on a fixed tendon and on
 * an adhesive body turn a control value into generalized forces or constraint rows. Each stepped
 * world is a fresh one, so no state passes between cases. Controls, multipliers and contacts are
 * written straight into the world's data, and then either the explicit forces are read per dof or
 * the constraint build is called by hand.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scenes.hpp"
#include "velorin_actuator/low/adhesion.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_actuator/low/pipeline.hpp"
#include "velorin_actuator/low/tendon.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_tendon/plugin.hpp"

namespace velorin_actuator::testing {
namespace {

using low::data::ActuatorData;

// Hinges on dofs 0 and 1 in separate bodies, a pad on a slide (dof 2) resting
// on the ground, a tendon over the hinges and the given actuators.
std::string rig(std::string_view actuators, std::string_view tendon_weights = "0.5 -0.5") {
    // The weights are split as text and spliced into the XML unchanged, so a value such as 0.00004
    // reaches the compiler exactly as written. Two values separated by whitespace are needed: with
    // only one, w1 stays empty and the second coef has no number.
    std::istringstream weights{std::string(tendon_weights)};
    std::string w0, w1;
    weights >> w0 >> w1;
    return std::string(R"(<mujoco><worldbody>
      <geom name="ground" type="plane" size="5 5 0.1"/>
      <body name="left" pos="0 0 2"><joint name="a" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/></body>
      <body name="right" pos="2 0 2"><joint name="b" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/></body>
      <body name="pad" pos="4 0 0.1"><joint name="lift" type="slide" axis="0 0 1"/>
        <geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
    </worldbody><tendon><fixed name="cable"><joint joint="a" coef=")") +
           w0 + R"("/><joint joint="b" coef=")" + w1 + R"("/></fixed></tendon><actuator>)" + std::string(actuators) +
           "</actuator></mujoco>";
}

TEST(TendonActuator, MotorSpreadsOverTheNodes) {
    Stepped world(compile_ok(rig(R"(<motor tendon="cable" gear="2"/>)")));
    world.data.get_mut<ActuatorData>().ctrls[0] = 1.0f;
    const std::vector<float> forces = explicit_forces(world);
    // Control 1 times gear 2 gives a cable force of 2, and each hinge receives it times its own
    // coefficient: 2 * 0.5 = 1 and 2 * -0.5 = -1. The slide is not on the cable and must stay at
    // exactly 0.
    EXPECT_FLOAT_EQ(forces[0], 1.0f);
    EXPECT_FLOAT_EQ(forces[1], -1.0f);
    EXPECT_EQ(forces[2], 0.0f);
}

TEST(TendonActuator, ConstraintRowsAndTheirAbsence) {
    struct Case {
        const char* weights;
        size_t rows;
    };
    // Both weight pairs compile to one stored row, as the size assertion below requires; with the
    // tiny coefficients that row is not pushed to the solver.
    const Case cases[] = {{"0.5 -0.5", 1}, {"0.00004 -0.00004", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weights);
        Stepped world(compile_ok(
            rig(R"(<position tendon="cable" kp="10" kv="2" forcerange="-1 1" forcelimited="true"/>)", c.weights)));
        auto& rows = world.data.get_mut<low::tendon::TendonActuatorConstraintData>().rows;
        ASSERT_EQ(rows.size(), 1u);
        // A nonzero multiplier is planted before the build so that keeping it (pushed row) can be
        // told from clearing it (unpushed row).
        rows[0].lambda = 0.3f;
        // The build is called directly rather than through a whole step, so the tendon kinematics
        // are run here first.
        world.run_stage<velorin_tendon::low::plugin::UpdateTendonKinematics>();
        auto& pools = velor_utils::mem::mem_pool();
        auto pipeline = velorin_core::data::PipelineData::take(pools, world.model);
        velorin_core::pipeline::constraints::UnilateralBuffer unilateral;
        velorin_core::pipeline::constraints::EqualityBuffer equality;
        // Both buffers are reset to 3, the dof count of the rig: two hinges and the slide.
        unilateral.reset(3);
        equality.reset(3);
        velorin_core::pipeline::constraints::plugin::ConstraintBuildContext context{
            world.model, world.data, *pipeline, pools, unilateral, equality, 0.01f};
        low::tendon::TendonActuatorConstraint().build_constraints(context);
        EXPECT_EQ(unilateral.num_rows(), c.rows);
        EXPECT_EQ(rows[0].active, c.rows == 1);
        EXPECT_EQ(rows[0].lambda, c.rows == 1 ? 0.3f : 0.0f);  // an unpushed row starts again from 0
    }
}

TEST(TendonActuator, SupportWithoutRows) {
    const Model model = compile_ok(rig(R"(<motor tendon="cable"/>)"));
    EXPECT_TRUE(model.contains<low::tendon::TendonActuatorSupportModule>());
    // A plain motor on the cable needs the support module but no constraint: the row data exists
    // in a new world and is empty.
    EXPECT_FALSE(low::tendon::TendonActuatorConstraint().is_active(model));
    EXPECT_TRUE(velorin_hl::data::make_data(model).get<low::tendon::TendonActuatorConstraintData>().rows.empty());
    EXPECT_EQ(compile_error(rig(R"(<motor tendon="nowhere"/>)")),
              "Invalid actuator configuration: invalid tendon name");
}

// Contacts between the ground (a) and the pad (b), normal up: adhesion pulls
// the pad down onto the ground, the force shared among the contacts.
TEST(AdhesionActuator, SharesItsForceAmongTheContacts) {
    struct Case {
        const char* actuator;
        int contacts;
        float expected_lift_force;
    };
    // At control 1 the gain asks for 10: two contacts together pull with -10 on the slide, a force
    // range ending at 4 cuts that to -4, and without contacts nothing pulls. Only the sum is
    // checked, not each contact's share.
    const Case cases[] = {
        {R"(<adhesion body="pad" gain="10" ctrlrange="0 1"/>)", 2, -10.0f},
        {R"(<adhesion body="pad" gain="10" ctrlrange="0 1" forcerange="0 4" forcelimited="true"/>)", 2, -4.0f},
        {R"(<adhesion body="pad" gain="10" ctrlrange="0 1"/>)", 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actuator);
        Stepped world(compile_ok(rig(c.actuator)));
        velorin::simulator::forward_kinematic(world.model, world.data);
        const auto& targets = world.model.get<low::adhesion::AdhesionTargets>();
        // Must hold before the first element is read; an ASSERT leaves the test here instead of
        // indexing an empty list.
        ASSERT_EQ(targets.colliders.size(), 1u);
        const auto pad = static_cast<uint32_t>(targets.colliders[0]);
        velorin_collision::ContactSet contacts;
        for (int k = 0; k < c.contacts; ++k) {
            velorin_collision::Contact contact;
            contact.collider_a = 0;  // the ground, the first collider
            contact.collider_b = pad;
            // The points lie at x = 4.00 and 4.05 on the ground plane, within the pad's underside,
            // which spans 3.9 to 4.1.
            contact.position = {{4.0f + 0.05f * k, 0.0f, 0.0f}};
            contacts.contacts.push_back(contact);
        }
        world.data.insert(std::move(contacts));
        world.data.get_mut<ActuatorData>().ctrls[0] = 1.0f;
        EXPECT_NEAR(explicit_forces(world)[2], c.expected_lift_force, 1e-5f);
    }
}

}  // namespace
}  // namespace velorin_actuator::testing
