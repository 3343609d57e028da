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

// The ceiling at z = 1 faces down, the unit-mass box sunk 1 mm into it; the
// wall at x = 0 faces +x, the box's side sunk 0.1 mm into it.
constexpr const char* kCeiling = R"(<geom type="plane" size="5 5 0.1" pos="0 0 1" quat="0 1 0 0"/>
      <body name="box" pos="0 0 0.901">)";
constexpr const char* kWall = R"(<geom type="plane" size="5 5 0.1" quat="0.7071068 0 0.7071068 0"/>
      <body name="box" pos="0.0999 0 1">)";

std::string box_on(const char* surface, const char* gain) {
    return std::string(R"(<mujoco><option timestep="0.002"/><worldbody>)") + surface +
           R"(<freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
    </worldbody><actuator><adhesion body="box" ctrlrange="0 1" gain=")" +
           gain + R"("/></actuator></mujoco>)";
}

// Drops after half a second, from the peer simulator run on the same scenes.
// On the ceiling adhesion holds the box against its weight; on the wall it
// presses the box in and friction (coefficient 1) holds it.
TEST(Adhesion, HoldsABoxOnlyWhenStrongerThanItsWeight) {
    struct Case {
        const char* surface;
        const char* gain;
        float ctrl;
        float peer_drop;
    };
    const Case cases[] = {
        {kCeiling, "30", 1.0f, 0.00079f},  // 30 N against 9.81 N of weight: held
        {kCeiling, "30", 0.0f, 1.23116f},  // switched off: falls
        {kCeiling, "5", 1.0f, 1.18206f},   // too weak: pulls back only until the contact breaks
        {kWall, "30", 1.0f, 0.00238f},     // up to 30 N of friction: held
        {kWall, "30", 0.0f, 1.21292f},     // no pressure, no friction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(box_on(c.surface, c.gain) + " ctrl " + std::to_string(c.ctrl));
        const auto model = velorin_test::model_of(velorin_test::world_of(box_on(c.surface, c.gain)));
        auto world = velorin_hl::data::make_data(model);
        world.get_mut<velorin_actuator::low::data::ActuatorData>().ctrls[0] = c.ctrl;
        const float start = world.get<DofKinematics>().pos[2];
        const int steps = static_cast<int>(kSeconds / kTimestep);
        for (int i = 0; i < steps; ++i) velorin::simulator::step(model, world);

        const float drop = start - world.get<DofKinematics>().pos[2];
        if (c.peer_drop < 0.01f) {  // held: creeps by at most a few millimetres
            EXPECT_LT(std::abs(drop), 3e-3f);
        } else {
            EXPECT_NEAR(drop, c.peer_drop, 0.02f);
            // never faster than free fall, g t^2 / 2
            EXPECT_LT(drop, 0.5f * kGravity * kSeconds * kSeconds + 0.01f);
        }
    }
}

}  // namespace
