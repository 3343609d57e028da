// Equality constraints in motion, against known answers: a weld holds a body,
// a connect makes a pendulum of the right period, a four-bar linkage stays
// closed and a joint coupling keeps its ratio.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_equality/builder.hpp"
#include "velorin_equality/model.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"
#include "velorin_sites/builder/compile_sites.hpp"

namespace velorin_equality {
namespace {

using velorin_fixtures::compile_mjcf;
using velorin_fixtures::SteppedScene;
using velorin_sites::builder::CompileSites;

constexpr float kGravity = 9.81f;

// The scene with every connect's spring set to (k, d).
SteppedScene with_connect_spring(const std::string& mjcf, float k, float d) {
    auto world = velorin_fixtures::load_mjcf(mjcf);
    for (auto& connect : world.equality_constraint_set.connects) connect.spring.spring = {k, d};
    auto model = velorin_fixtures::compile_with<CompileSites, EqualityConstraintsBuilder>(world);
    if (!model) throw std::runtime_error(model.error().display());
    return SteppedScene(std::move(*model));
}

// World positions of a connect's two anchors.
std::pair<Vec3, Vec3> anchors(SteppedScene& world, const EqualityConnect& connect) {
    const auto& transforms = world.data.get<velorin_core::data::GlobalTransforms>().transforms;
    return {transforms.at(connect.entity_a.index).transform_point(connect.anchor_a),
            transforms.at(connect.entity_b.index).transform_point(connect.anchor_b)};
}

// A box welded beside a fixed one stays put under gravity: the soft rows
// yield by an amount inversely proportional to their stiffness and the body
// comes to rest.
TEST(EqualityPhysics, WeldHoldsABodyAgainstGravity) {
    const std::string mjcf = R"(<mujoco><worldbody>
      <body name="base" pos="0 0 1"><geom type="box" size="0.1 0.1 0.1"/></body>
      <body name="held" pos="0.3 0 1" euler="0 30 0"><freejoint/><geom type="box" size="0.1 0.05 0.05" mass="2"/></body>
      </worldbody><equality><weld body1="held" body2="base"/></equality></mujoco>)";
    auto sag_after_two_seconds = [&](float k, float d) {
        auto world = velorin_fixtures::load_mjcf(mjcf);
        for (auto& weld : world.equality_constraint_set.welds) weld.spring.spring = {k, d};
        auto model = velorin_fixtures::compile_with<CompileSites, EqualityConstraintsBuilder>(world);
        if (!model) throw std::runtime_error(model.error().display());
        SteppedScene scene(std::move(*model));
        const std::vector<float> start = scene.kinematics().pos;
        scene.step(1000);
        const auto& q = scene.kinematics().pos;
        EXPECT_NEAR(q[0], start[0], 1e-3f);
        EXPECT_NEAR(q[1], start[1], 1e-6f);
        float dot = 0.0f;  // quaternions x, y, z, w
        for (int k = 3; k < 7; ++k) dot += q[k] * start[k];
        EXPECT_GT(std::fabs(dot), std::cos(0.02f / 2));
        for (float v : scene.kinematics().vel) EXPECT_NEAR(v, 0.0f, 1e-3f);
        return start[2] - q[2];
    };
    const float soft = sag_after_two_seconds(2500.0f, 100.0f);
    const float stiff = sag_after_two_seconds(100000.0f, 632.0f);
    EXPECT_GT(soft, 0.0f);
    EXPECT_LT(soft, 0.01f);
    // 40 times the stiffness: far less sag (the impedance also rises inside its width)
    EXPECT_LT(stiff, soft / 10.0f);
}

// A uniform rod of length l hung from its top end by a connect to the world
// swings with the period 2π·√(2l/(3g)) of a physical pendulum.
TEST(EqualityPhysics, ConnectPendulumPeriod) {
    const float length = 1.0f, angle = 0.1f;
    const float cx = -0.5f * length * std::sin(angle), cz = -0.5f * length * std::cos(angle);
    const std::string mjcf = "<mujoco><option timestep=\"0.001\"/><worldbody><body name=\"rod\" pos=\"" +
                             std::to_string(cx) + " 0 " + std::to_string(cz) + "\" euler=\"0 " +
                             std::to_string(angle * 180.0f / std::numbers::pi_v<float>) +
                             R"( 0"><freejoint/><geom type="capsule" fromto="0 0 -0.5 0 0 0.5" size="0.005" mass="1"/>
      </body></worldbody><equality><connect body1="rod" anchor="0 0 0.5"/></equality></mujoco>)";
    SteppedScene world(compile_mjcf<CompileSites, EqualityConstraintsBuilder>(mjcf));
    std::vector<float> crossings;  // times x changes sign
    float previous = world.kinematics().pos[0];
    for (int i = 1; i <= 6000; ++i) {
        world.step();
        const float current = world.kinematics().pos[0];
        if ((previous > 0) != (current > 0)) crossings.push_back(0.001f * (i - current / (current - previous)));
        previous = current;
    }
    ASSERT_GE(crossings.size(), 4u);
    const float period = 2.0f * (crossings.back() - crossings.front()) / float(crossings.size() - 1);
    const float expected = 2.0f * std::numbers::pi_v<float> * std::sqrt(2.0f * length / (3.0f * kGravity));
    EXPECT_NEAR(period, expected, 0.01f * expected);
}

// A crank, coupler and rocker closed by a connect keep the loop closed while
// the linkage, released from rest out of balance, swings under gravity for 10 s.
TEST(EqualityPhysics, FourBarLinkageStaysClosed) {
    SteppedScene world = with_connect_spring(R"(<mujoco><option timestep="0.002"/><worldbody>
      <body name="crank"><joint type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0 0 0.4" size="0.02" mass="1"/>
        <body name="coupler" pos="0 0 0.4"><joint type="hinge" axis="0 1 0"/>
          <geom type="capsule" fromto="0 0 0 1 0 0.2" size="0.02" mass="1"/></body>
      </body>
      <body name="rocker" pos="1 0 0"><joint type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0 0 0.6" size="0.02" mass="1"/></body>
      </worldbody><equality><connect body1="coupler" body2="rocker" anchor="1 0 0.2"/></equality></mujoco>)",
                                             1e5f, 632.0f);
    const EqualityConnect connect = world.model.get<EqualityModel>().connects.at(0);
    float worst = 0.0f;
    float travel = 0.0f;
    for (int i = 0; i < 5000; ++i) {
        world.step();
        const auto [a, b] = anchors(world, connect);
        worst = std::max(worst, korvane_math::norm(a - b));
        travel = std::max(travel, std::fabs(world.kinematics().pos[0]));
    }
    EXPECT_GT(travel, 0.2f);  // the linkage did move
    EXPECT_LT(worst, 1e-3f);
}

TEST(EqualityPhysics, JointCouplingKeepsItsRatio) {
    SteppedScene world(compile_mjcf<CompileSites, EqualityConstraintsBuilder>(R"(<mujoco><worldbody>
      <body name="driver" pos="0 0 1"><joint name="drive" type="hinge" axis="0 0 1"/>
        <geom type="box" size="0.3 0.05 0.05" mass="1"/></body>
      <body name="follower" pos="1 0 1"><joint name="follow" type="hinge" axis="0 0 1"/>
        <geom type="box" size="0.3 0.05 0.05" mass="1"/></body>
      </worldbody><equality><joint joint1="follow" joint2="drive" polycoef="0 2 0 0 0"/></equality></mujoco>)"));
    world.kinematics().vel[0] = 1.0f;
    world.kinematics().vel[1] = 2.0f;
    world.step(500);
    const auto& q = world.kinematics().pos;
    EXPECT_GT(std::fabs(q[0]), 0.3f);
    EXPECT_NEAR(q[1], 2.0f * q[0], 1e-3f);
}

}  // namespace
}  // namespace velorin_equality
