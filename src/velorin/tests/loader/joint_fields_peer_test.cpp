// The per-dof fields of ball and free joints (damping, armature, friction
// loss) against the peer simulator: a body on such a joint, started spinning
// or let fall, keeps the peer's velocities and position.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/body_pose.hpp"
#include "support/peer.hpp"
#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace {

// One body on one joint, with the start velocities that both simulators receive.
struct JointCase {
    const char* name;
    std::string body;              // body "b" and what it holds
    // Needs one entry per dof, 3 for a ball and 6 for a free joint; the test asserts this against
    // both models before it writes them.
    std::vector<double> velocity;  // the start's dof velocities, in both simulators' order
    int steps;
    // On each velocity, relative to the largest start or end speed.
    double tolerance;
};

// Builds both worlds from the same MJCF text, gives them equal start velocities, steps them side
// by side and compares velocities and pose at the end. With 250 steps of 0.002 each case covers
// half a second.
TEST(JointFieldsPeer, BallAndFreeJointsKeepThePeersVelocities) {
    const std::vector<JointCase> cases = {
        {"a ball damped by 0.3 spinning about a tilted axis",
         R"(<body name="b" pos="0 0 1"><joint type="ball" damping="0.3"/>
              <geom type="sphere" size="0.1" mass="10"/></body>)",
         {1, 2, 3},
         250,
         1e-3},
        {"a ball with armature 0.05, swinging",
         R"(<body name="b" pos="0 0 1"><joint type="ball" armature="0.05"/>
              <geom type="sphere" size="0.05" pos="0.3 0 0" mass="1"/></body>)",
         {0, 0, 2},
         250,
         1e-3},
        {"a ball with friction loss 0.02, swinging",
         R"(<body name="b" pos="0 0 1"><joint type="ball" frictionloss="0.02"/>
              <geom type="sphere" size="0.05" pos="0.3 0 0" mass="1"/></body>)",
         {0, 0, 2},
         250,
         1e-2},
        {"a free body with armature 0.5 falling and spinning",
         R"(<body name="b" pos="0 0 1"><joint type="free" armature="0.5"/>
              <geom type="box" size="0.1 0.2 0.3" mass="1"/></body>)",
         {0, 0, 0, 0, 0, 3},
         250,
         1e-3},
        {"a free body with friction loss 0.1 sliding and spinning",
         R"(<body name="b" pos="0 0 1"><joint type="free" frictionloss="0.1"/>
              <geom type="box" size="0.1 0.2 0.3" mass="1"/></body>)",
         {1, 0, 0, 0, 0, 3},
         250,
         1e-2},
    };
    for (const JointCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Contacts are disabled so that the motion comes from gravity and the joint's own fields.
        // Time step and integrator are fixed because the two results are compared step for step.
        const std::string mjcf = R"(<mujoco><option timestep="0.002" integrator="Euler" gravity="0 0 -9.81">
            <flag contact="disable"/></option><worldbody>)" +
                                 c.body + "</worldbody></mujoco>";
        velorin_test::PeerWorld peer(mjcf, "velorin_joint_fields.xml");
        ASSERT_NE(peer.model, nullptr) << peer.error;
        ASSERT_EQ(peer.model->nv, static_cast<int>(c.velocity.size()));
        auto model = velorin_test::model_of(velorin_test::world_of(mjcf));
        auto world = velorin_hl::data::make_data(model);
        auto& ours = world.get_mut<velorin_core::data::DofKinematics>().vel;
        ASSERT_EQ(ours.size(), c.velocity.size());
        // Errors are measured against the fastest dof, so one that stays near zero is not held to
        // a tolerance near zero. For the start {1, 2, 3} the scale is at least 3, which allows
        // 0.003 at a tolerance of 1e-3.
        double scale = 0.0;
        for (size_t d = 0; d < c.velocity.size(); ++d) {
            peer.data->qvel[d] = c.velocity[d];
            ours[d] = static_cast<float>(c.velocity[d]);
            scale = std::max(scale, std::fabs(c.velocity[d]));
        }
        for (int i = 0; i < c.steps; ++i) {
            mj_step(peer.model, peer.data);
            ASSERT_TRUE(velorin::simulator::step(model, world).has_value());
        }
        const auto& after = world.get<velorin_core::data::DofKinematics>().vel;
        // The peer's end speeds count as well: the falling body starts with no linear velocity,
        // and its fall enters the scale here.
        for (size_t d = 0; d < c.velocity.size(); ++d) scale = std::max(scale, std::fabs(peer.data->qvel[d]));
        for (size_t d = 0; d < c.velocity.size(); ++d) {
            EXPECT_NEAR(after[d], peer.data->qvel[d], c.tolerance * scale) << "dof " << d;
        }
        // mj_step computes body poses before it integrates, so xpos and xmat lag behind the final
        // qpos until they are recomputed. Our side refreshes its kinematics for the same
        // comparison.
        mj_forward(peer.model, peer.data);
        velorin::simulator::forward_kinematic(model, world);
        const int b = mj_name2id(peer.model, mjOBJ_BODY, "b");
        // A ball joint at the body's origin leaves that origin in place however the body turns, so
        // a point off the origin is compared to make the rotation count.
        const korvane_math::Vec3 probe{{0.3f, 0.0f, 0.0f}};
        const korvane_math::Vec3 placed = velorin_test::body_origin(model, world, "b", probe);
        for (int k = 0; k < 3; ++k) {
            double theirs = peer.data->xpos[3 * b + k];
            // xmat holds 9 values per body, row by row, so this adds row k of the rotation times
            // the probe to the origin.
            for (int j = 0; j < 3; ++j) theirs += peer.data->xmat[9 * b + 3 * k + j] * probe[j];
            EXPECT_NEAR(placed[k], theirs, 1e-3) << k;
        }
    }
}

}  // namespace
