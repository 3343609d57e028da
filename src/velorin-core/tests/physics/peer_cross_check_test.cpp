// Cross-check against the peer simulator: the same three-link spatial arm
// (hinges about z, y, x, offset centres of mass) swinging freely under
// gravity, stepped with the same semi-implicit Euler scheme, must follow the
// same joint trajectory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/peer.hpp"
#include "velorin_fixtures/hinge_chain.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

constexpr const char* kArmMjcf = R"(<mujoco model="arm3">
  <compiler angle="radian"/>
  <option timestep="0.001" integrator="Euler" gravity="0 0 -9.81"><flag contact="disable"/></option>
  <worldbody>
    <body pos="0 0 0">
      <joint type="hinge" axis="0 0 1"/>
      <inertial pos="0.1 0 0.05" mass="1.5" diaginertia="0.02 0.03 0.025"/>
      <body pos="0.2 0 0.1">
        <joint type="hinge" axis="0 1 0"/>
        <inertial pos="0.15 0.02 0" mass="1.0" diaginertia="0.01 0.012 0.008"/>
        <body pos="0.3 0 0">
          <joint type="hinge" axis="1 0 0"/>
          <inertial pos="0 0.1 -0.05" mass="0.5" diaginertia="0.004 0.003 0.005"/>
        </body>
      </body>
    </body>
  </worldbody>
</mujoco>
)";

Model velorin_arm() {
    LowPhySceneBuilder b(2);
    const uint64_t l1 = b.add_link(link(0, JointType::Hinge, pose(v3(0, 0, 0)),
                                        body(1.5f, v3(0.1f, 0, 0.05f), v3(0.02f, 0.03f, 0.025f)), v3(0, 0, 1)));
    const uint64_t l2 = b.add_link(link(l1, JointType::Hinge, pose(v3(0.2f, 0, 0.1f)),
                                        body(1.0f, v3(0.15f, 0.02f, 0), v3(0.01f, 0.012f, 0.008f)), v3(0, 1, 0)));
    b.add_link(link(l2, JointType::Hinge, pose(v3(0.3f, 0, 0)),
                    body(0.5f, v3(0, 0.1f, -0.05f), v3(0.004f, 0.003f, 0.005f)), v3(1, 0, 0)));
    return finish(std::move(b), options_with(0.001f));
}

TEST(PeerCrossCheck, FreeArmFollowsThePeerTrajectory) {
    const PeerWorld peer(kArmMjcf, "velorin_peer_cross_check_arm3.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    mjModel* m = peer.model;
    mjData* d = peer.data;
    const double initial[3] = {0.4, 0.7, -0.5};
    for (int i = 0; i < 3; ++i) d->qpos[i] = initial[i];

    World world(velorin_arm());
    world.kinematics().pos = {0.4f, 0.7f, -0.5f};
    for (int step = 1; step <= 300; ++step) {
        mj_step(m, d);
        world.step();
        if (step % 100 == 0) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(world.kinematics().pos[i], d->qpos[i], 1e-5) << "step " << step << " joint " << i;
                EXPECT_NEAR(world.kinematics().vel[i], d->qvel[i], 1e-4) << "step " << step << " joint " << i;
            }
        }
    }
}

// The hinge chain of velorin_fixtures::hinge_chain as MJCF: the peer's XML reader
// takes elements at most 100 deep, so 90 links is about the longest it loads.
std::string chain_mjcf(uint64_t links) {
    std::string text = R"(<mujoco model="chain">
  <compiler angle="radian"/>
  <option timestep="0.002" integrator="Euler" gravity="0 0 -9.81"><flag contact="disable"/></option>
  <worldbody>
)";
    for (uint64_t i = 0; i < links; ++i) {
        text +=
            std::string("<body pos=\"") + (i == 0 ? "0" : "0.1") +
            R"( 0 0"><joint type="hinge" axis="0 1 0"/><inertial pos="0.05 0 0" mass="0.1" diaginertia="0.001 0.001 0.001"/>)";
    }
    for (uint64_t i = 0; i < links; ++i) text += "</body>";
    return text + "\n  </worldbody>\n</mujoco>\n";
}

// Long enough for the articulated-body free motion, where a dense float32 factor
// is already off by 1e-3 relative after ten steps.
TEST(PeerCrossCheck, LongChainFollowsThePeerTrajectory) {
    constexpr uint64_t kLinks = 90;
    const PeerWorld peer(chain_mjcf(kLinks), "velorin_peer_cross_check_chain90.xml");
    ASSERT_NE(peer.model, nullptr) << peer.error;
    ASSERT_EQ(peer.model->nv, static_cast<int>(kLinks));
    World world(velorin_fixtures::hinge_chain(kLinks, velorin_core::model::Options{}));
    for (int step = 1; step <= 500; ++step) {
        mj_step(peer.model, peer.data);
        world.step();
        if (step % 100 != 0) continue;
        for (uint64_t i = 0; i < kLinks; i += 10) {
            EXPECT_NEAR(world.kinematics().pos[i], peer.data->qpos[i], 2e-4) << "step " << step << " joint " << i;
        }
    }
}

}  // namespace
}  // namespace velorin_test
