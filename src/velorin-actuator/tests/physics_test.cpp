// Physics checks of position actuators against known answers: the static
// error of a held arm under gravity and the step response at damping ratio 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scenes.hpp"
#include "velorin_actuator/low/data.hpp"

namespace velorin_actuator::testing {
namespace {

constexpr float kGravity = 9.81f;

// A horizontal arm (m = 1 at l = 0.5) held at 0 by kp = 100 sags by m·g·l/kp.
TEST(PositionActuatorPhysics, HeldArmSettlesAtTheStaticError) {
    const char* cases[] = {
        R"(<position joint="hinge" kp="100" dampratio="1"/>)",
        R"(<position joint="hinge" kp="100" kv="5"/>)",
        // as a force-bounded row with a bound far above the load
        R"(<position joint="hinge" kp="100" kv="5" forcerange="-50 50" forcelimited="true"/>)",
    };
    for (const char* actuator : cases) {
        SCOPED_TRACE(actuator);
        Stepped world(compile_ok(arm(actuator)));
        world.step(2500);  // 5 s
        const float expected = -1.0f * kGravity * 0.5f / 100.0f;
        EXPECT_NEAR(world.kinematics().pos[0], expected, 0.02f * std::fabs(expected));
        EXPECT_NEAR(world.kinematics().vel[0], 0.0f, 1e-3f);
    }
}

// Without gravity, a step of the target to 0.5 rad at damping ratio 1 rises
// without overshoot, reaching 99% in a few natural periods.
TEST(PositionActuatorPhysics, CriticallyDampedStepDoesNotOvershoot) {
    auto world_text = arm(R"(<position joint="hinge" kp="100" dampratio="1"/>)");
    world_text.replace(world_text.find("<option "), 8, R"(<option gravity="0 0 0" )");
    Stepped world(compile_ok(world_text));
    world.data.get_mut<low::data::ActuatorData>().ctrls[0] = 0.5f;
    float highest = 0.0f;
    for (int i = 0; i < 1500; ++i) {
        world.step();
        highest = std::max(highest, world.kinematics().pos[0]);
    }
    EXPECT_LE(highest, 0.5f * 1.001f);
    EXPECT_NEAR(world.kinematics().pos[0], 0.5f, 0.005f);
}

// The force bound holds: a row bounded at 1 N·m cannot hold the arm (2.45 N·m
// of gravity torque), which then falls.
TEST(PositionActuatorPhysics, ForceBoundLimitsTheHoldingTorque) {
    Stepped world(
        compile_ok(arm(R"(<position joint="hinge" kp="100" kv="5" forcerange="-1 1" forcelimited="true"/>)")));
    world.step(250);
    EXPECT_LT(world.kinematics().pos[0], -0.5f);
}

}  // namespace
}  // namespace velorin_actuator::testing
