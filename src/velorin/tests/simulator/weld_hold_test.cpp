// A weld between bodies whose frames are not the frames the solver moves (a
// rotated static body merged into the world, a rotated fixed child merged into
// its parent) holds the relative rotation the bodies start with: kicked, the
// held body comes back to it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_equality/model.hpp"

namespace {

using Rotation = std::array<std::array<double, 3>, 3>;

// R_aᵀ·R_b of the weld's two entities, in double.
Rotation relative_rotation(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& world) {
    const velorin_equality::EqualityWeld& weld = model.get<velorin_equality::EqualityModel>().welds.at(0);
    const auto& transforms = world.get<velorin_core::data::GlobalTransforms>().transforms;
    EXPECT_EQ(weld.entity_a.kind, velorin_equality::EntityRef::Kind::Link);
    EXPECT_EQ(weld.entity_b.kind, velorin_equality::EntityRef::Kind::Link);
    const korvane_math::Mat3& a = transforms.at(weld.entity_a.index).rotation;
    const korvane_math::Mat3& b = transforms.at(weld.entity_b.index).rotation;
    Rotation out{};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            for (size_t k = 0; k < 3; ++k) out[i][j] += static_cast<double>(a(k, i)) * b(k, j);
        }
    }
    return out;
}

// The angle of the rotation from p to q, from the skew part of pᵀ·q (exact near zero).
double angle_between(const Rotation& p, const Rotation& q) {
    Rotation m{};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            for (size_t k = 0; k < 3; ++k) m[i][j] += p[k][i] * q[k][j];
        }
    }
    const double sx = m[2][1] - m[1][2], sy = m[0][2] - m[2][0], sz = m[1][0] - m[0][1];
    return std::atan2(0.5 * std::sqrt(sx * sx + sy * sy + sz * sz), 0.5 * (m[0][0] + m[1][1] + m[2][2] - 1.0));
}

struct WeldCase {
    const char* name;
    std::string bodies;  // after the held body
    std::string weld;
};

TEST(WeldHold, RotatedMergedFramesKeepTheirStartingRelativeRotation) {
    const std::string base =
        R"(<body name="base" pos="0 0 1" euler="0 0 45"><geom type="box" size="0.1 0.1 0.1"/></body>)";
    const std::string arm = R"(<body name="arm" pos="0 0 1"><joint type="hinge" axis="0 0 1" damping="2"/>
        <geom type="box" size="0.1 0.1 0.1" mass="1"/>
        <body name="tip" pos="0.3 0 0" euler="30 0 45"><geom type="sphere" size="0.05" mass="0.2"/></body></body>)";
    const std::vector<WeldCase> cases = {
        {"static body as body2", base, R"(<weld body1="held" body2="base"/>)"},
        {"static body as body1", base, R"(<weld body1="base" body2="held"/>)"},
        // the held body's pose in the base's frame, as the file gives it
        {"static body with relpose", base,
         R"(<weld body1="base" body2="held" relpose="0.21213203 -0.21213203 0 0.9238795 0 0 -0.3826834"/>)"},
        {"fixed child of a hinged body", arm, R"(<weld body1="held" body2="tip"/>)"},
        {"fixed child of the held body", base, R"(<weld body1="handle" body2="base"/>)"},
    };
    for (const WeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mjcf =
            R"(<mujoco><option gravity="0 0 0" timestep="0.002"><flag contact="disable"/></option><worldbody>
            <body name="held" pos="0.3 0 1"><freejoint/><geom type="box" size="0.1 0.05 0.05" mass="1"/>
              <body name="handle" pos="0.1 0 0" euler="0 60 20"><geom type="sphere" size="0.02" mass="0.1"/></body>
            </body>)" +
            c.bodies + "</worldbody><equality>" + c.weld + "</equality></mujoco>";
        auto model = velorin_test::model_of(velorin_test::world_of(mjcf));
        auto world = velorin_hl::data::make_data(model);
        velorin::simulator::forward_kinematic(model, world);
        const Rotation start = relative_rotation(model, world);
        auto& velocity = world.get_mut<velorin_core::data::DofKinematics>().vel;
        ASSERT_GE(velocity.size(), 6u);
        velocity[3] = 0.5f;  // the held body's angular velocity, in its frame
        velocity[4] = -0.3f;
        velocity[5] = 0.2f;
        double largest = 0.0;
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(velorin::simulator::step(model, world).has_value());
            largest = std::max(largest, angle_between(start, relative_rotation(model, world)));
        }
        EXPECT_GT(largest, 1e-3);                             // the kick did turn it
        velorin::simulator::forward_kinematic(model, world);  // a step leaves the transforms it started from
        EXPECT_LT(angle_between(start, relative_rotation(model, world)), 1e-4);
    }
}

// A site-pair weld brings the sites together and the two bodies to one
// orientation, whichever frames they ride on: the held body turns to the
// static base's 45°, not to the world's axes.
TEST(WeldHold, SitePairTurnsTheBodiesThemselvesToOneOrientation) {
    const std::string mjcf = R"(<mujoco><option gravity="0 0 0" timestep="0.002"><flag contact="disable"/></option>
        <worldbody>
        <body name="held" pos="0.3 0.2 1"><freejoint/><geom type="box" size="0.1 0.05 0.05" mass="1"/>
          <site name="on_held"/></body>
        <body name="base" pos="0 0 1" euler="0 0 45"><geom type="box" size="0.1 0.1 0.1"/>
          <site name="on_base" pos="0.3 0 0"/></body>
        </worldbody><equality><weld site1="on_held" site2="on_base"/></equality></mujoco>)";
    auto model = velorin_test::model_of(velorin_test::world_of(mjcf));
    auto world = velorin_hl::data::make_data(model);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(velorin::simulator::step(model, world).has_value());
    velorin::simulator::forward_kinematic(model, world);
    const auto& held = world.get<velorin_core::data::GlobalTransforms>().transforms.at(2);  // its rotation link
    const double c = std::sqrt(0.5);
    const Rotation base{{{c, -c, 0}, {c, c, 0}, {0, 0, 1}}};
    Rotation turned{};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) turned[i][j] = held.rotation(i, j);
    }
    EXPECT_LT(angle_between(base, turned), 1e-4);
    const double site[3] = {0.3 * c, 0.3 * c, 1.0};
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(held.position[k], site[k], 1e-4) << k;
}

}  // namespace
