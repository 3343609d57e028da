// Adhesion through the compiled contact model: the actuator's force pulls a
// body onto a surface it touches, and only while it touches it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace {

using velorin_core::data::DofKinematics;

constexpr float kGravity = 9.81f;
constexpr float kSeconds = 0.5f;
constexpr float kTimestep = 0.002f;

// A unit-mass box whose top face sinks 1 mm into a ceiling at z = 1 (the
// plane faces down), with an adhesion actuator of the given gain on it.
std::string hanging_box(const std::string& gain) {
    return R"(<mujoco><option timestep="0.002"/><worldbody>
      <geom name="ceiling" type="plane" size="5 5 0.1" pos="0 0 1" quat="0 1 0 0"/>
      <body name="box" pos="0 0 0.901"><freejoint/>
        <geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
    </worldbody><actuator><adhesion body="box" ctrlrange="0 1" gain=")" +
           gain + R"("/></actuator></mujoco>)";
}

// Drops after half a second, from the peer simulator run on the same scene.
TEST(Adhesion, HoldsABoxOnTheCeilingOnlyWhenStrongerThanItsWeight) {
    struct Case {
        const char* gain;
        float ctrl;
        float peer_drop;
    };
    const Case cases[] = {
        {"30", 1.0f, 0.00079f},  // 30 N against 9.81 N of weight: held
        {"30", 0.0f, 1.23116f},  // switched off: free fall, g t^2 / 2 = 1.226
        {"5", 1.0f, 1.18206f},   // too weak: pulls back only until the contact breaks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("gain ") + c.gain + " ctrl " + std::to_string(c.ctrl));
        const auto model = velorin_test::model_of(velorin_test::world_of(hanging_box(c.gain)));
        auto world = velorin_hl::data::make_data(model);
        world.get_mut<velorin_actuator::low::data::ActuatorData>().ctrls[0] = c.ctrl;
        const float start = world.get<DofKinematics>().pos[2];
        const int steps = static_cast<int>(kSeconds / kTimestep);
        for (int i = 0; i < steps; ++i) velorin::simulator::step(model, world);

        const float drop = start - world.get<DofKinematics>().pos[2];
        EXPECT_NEAR(drop, c.peer_drop, c.peer_drop < 0.01f ? 1e-3f : 0.02f);
        if (c.ctrl == 0.0f) {
            EXPECT_NEAR(drop, 0.5f * kGravity * kSeconds * kSeconds, 0.01f);
        }
    }
}

}  // namespace
