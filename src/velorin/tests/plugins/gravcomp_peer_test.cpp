// Gravity compensation against the peer simulator: a swinging two-link arm
// whose links are partly compensated. The peer build has no compensation
// attribute, so it gets the same support as an applied force u·m·g, upwards
// at each body's centre of mass.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/peer.hpp"
#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace {

constexpr std::string_view kArm = R"(<mujoco><option timestep="0.002" integrator="Euler" gravity="0 0 -9.81">
    <flag contact="disable"/></option><worldbody>
    <body name="upper" pos="0 0 1" gravcomp="0.5"><joint name="shoulder" type="hinge" axis="0 1 0"/>
      <inertial pos="0.2 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
      <body name="lower" pos="0.4 0 0" gravcomp="1.5"><joint name="elbow" type="hinge" axis="0 1 0"/>
        <inertial pos="0.15 0 0.05" mass="0.5" diaginertia="0.005 0.005 0.005"/>
        <body name="hand" pos="0.3 0 0" gravcomp="-0.5"><inertial pos="0 0 0" mass="0.2" diaginertia="0.001 0.001 0.001"/></body>
      </body></body></worldbody></mujoco>)";

TEST(GravityCompensationPeer, ArmSwingMatches) {
    const std::string plain = std::regex_replace(std::string(kArm), std::regex(R"( gravcomp="[^"]*")"), "");
    velorin_test::PeerWorld peer(plain, "velorin_gravcomp_arm.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    const double factors[] = {0.0, 0.5, 1.5, -0.5};  // per peer body, world first
    ASSERT_EQ(peer.model->nbody, 4);
    for (int b = 1; b < 4; ++b) peer.data->xfrc_applied[6 * b + 2] = factors[b] * peer.model->body_mass[b] * 9.81;
    auto model = velorin_test::model_of(velorin_test::world_of(kArm));
    auto world = velorin_hl::data::make_data(model);
    for (int i = 0; i < 500; ++i) {
        mj_step(peer.model, peer.data);
        velorin::simulator::step(model, world);
    }
    const auto& q = world.get<velorin_core::data::DofKinematics>().pos;
    ASSERT_EQ(q.size(), 2u);
    EXPECT_GT(std::abs(peer.data->qpos[0]), 0.05);  // it does swing
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(q[i], peer.data->qpos[i], 2e-3) << "joint " << i;
}

}  // namespace
