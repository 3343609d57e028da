// Unconstrained motion through the whole step: free fall, hinge and ball
// integration, armature.
#include <gtest/gtest.h>

#include <cmath>

#include "velorin_core/pipeline/constraints/integrate.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace velorin_test {
namespace {

// The step updates velocity first and moves the position with the new velocity. After one step v =
// -9.81·0.01 = -0.0981 and z = 1 - 0.01·0.0981 = 0.999019, where explicit Euler would leave z at
// 1. After ten steps the drops sum to 0.000981·(1 + … + 10) = 0.053955, so z = 0.946045.
TEST(PhysicsIntegration, FreeFallMatchesSemiImplicitEuler) {
    World world(free_body(options_with(0.01f)));
    // Seven position coordinates serve six velocities: the translation, then the quaternion as x,
    // y, z, w. The trailing 1 makes it the identity, and an all-zero quaternion would be no
    // rotation.
    world.kinematics().pos = {0, 0, 1, 0, 0, 0, 1};
    world.step();
    EXPECT_NEAR(world.kinematics().vel[2], -0.0981f, 1e-6f);
    EXPECT_NEAR(world.kinematics().pos[2], 0.999019f, 1e-6f);
    EXPECT_NEAR(world.kinematics().acc[2], -kGravity, 1e-4f);
    world.step(9);
    EXPECT_NEAR(world.kinematics().vel[2], -0.981f, 1e-5f);
    EXPECT_NEAR(world.kinematics().pos[2], 0.946045f, 1e-5f);
    // Nothing but z moves.
    for (int i : {0, 1, 3, 4, 5}) EXPECT_EQ(world.kinematics().vel[i], 0.0f) << i;
}

TEST(PhysicsIntegration, HingeAdvancesByItsVelocity) {
    velorin_core::model::Options options = options_with(0.01f);
    // Gravity would put a torque on the pendulum and change the velocity, so 0.01 · 2 = 0.02 holds
    // only without it.
    options.disable_gravity = true;
    World world(pendulum(options));
    world.kinematics().vel = {2.0f};
    world.step();
    EXPECT_NEAR(world.kinematics().pos[0], 0.02f, 1e-6f);
    EXPECT_NEAR(world.kinematics().vel[0], 2.0f, 1e-5f);
}

// A scene of hinges, slides and translations advances its coordinates as one run; a
// ball joint anywhere sends every joint through its own update. Both give the same floats.
TEST(PhysicsIntegration, CoordinateRunMatchesJointByJoint) {
    LowPhySceneBuilder chain(2);
    const uint64_t base = chain.add_link(link(0, JointType::T3, pose(v3(0, 0, 1)), std::nullopt));
    const uint64_t arm = chain.add_link(
        link(base, JointType::Hinge, pose(v3(0, 0, 0.2f)), body(1, v3(0, 0, 0.1f), v3(1, 1, 1)), v3(0, 1, 0)));
    chain.add_link(link(arm, JointType::Slide, pose(v3(0.1f, 0, 0)), body(1, v3(0, 0, 0), v3(1, 1, 1))));
    struct Case {
        const char* name;
        Model model;
        uint64_t run;
    };
    // The run counts coordinates, not joints: 3 for the translation, 1 for the hinge and 1 for the
    // slide give 5.
    Case cases[] = {{"hinges, slides, translation", finish(std::move(chain)), 5}, {"with balls", mixed_tree(), 0}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& scene = c.model.get<velorin_core::model::LowPhyScene>();
        EXPECT_EQ(scene.joints.euclidean_run, c.run);
        std::vector<float> pos(scene.num_dof_pos), vel(scene.num_dof_vel);
        for (size_t i = 0; i < pos.size(); ++i) pos[i] = 0.1f * static_cast<float>(i) - 0.3f;
        // The rates run 0.7, 0.5, 0.3, 0.1, -0.1 over the chain, so no coordinate stands still and
        // both signs occur.
        for (size_t i = 0; i < vel.size(); ++i) vel[i] = 0.7f - 0.2f * static_cast<float>(i);
        // The ramp above would leave a ball joint with a quaternion that is not of unit length, so
        // the tree with balls takes a prepared state instead.
        if (c.run == 0) {
            velorin_core::data::DofKinematics k;
            set_mixed_state(k);
            pos = k.pos;
            vel = k.vel;
        }
        // Clearing the run on a copy forces the joint-by-joint path while links, rates and start
        // stay the same.
        velorin_core::model::JointSet one_by_one = scene.joints;
        one_by_one.euclidean_run = 0;
        const std::vector<float> start = pos;
        std::vector<float> expected = pos;
        velorin_core::pipeline::constraints::integrate_position(scene.links, one_by_one, vel, expected, 0.01f);
        velorin_core::pipeline::constraints::integrate_position(scene.links, scene.joints, vel, pos, 0.01f);
        EXPECT_EQ(pos, expected);
        // Equality alone would also pass if neither call moved anything.
        EXPECT_NE(pos, start);
    }
}

TEST(PhysicsIntegration, BallQuaternionIntegratesAndStaysUnit) {
    velorin_core::model::Options options = options_with(0.1f);
    options.disable_gravity = true;
    World world(free_body(options));
    world.kinematics().pos = {0, 0, 0, 0, 0, 0, 1};
    world.kinematics().vel = {0, 0, 0, 0, 0, 1};
    world.step();
    // From the identity, one step of 0.1 s at 1 rad/s gives (0, 0, 0.05, 1) before normalisation,
    // because the quaternion rate is half the angular rate.
    const float norm = std::sqrt(0.05f * 0.05f + 1.0f);
    // A reference, so the checks after the further 100 steps read the new state.
    const auto& pos = world.kinematics().pos;
    EXPECT_NEAR(pos[5], 0.05f / norm, 1e-6f);
    EXPECT_NEAR(pos[6], 1.0f / norm, 1e-6f);
    world.step(100);
    const float length = std::sqrt(pos[3] * pos[3] + pos[4] * pos[4] + pos[5] * pos[5] + pos[6] * pos[6]);
    EXPECT_NEAR(length, 1.0f, 1e-6f);
    // Each normalised Euler step turns by 2·atan(ω·dt/2) about z.
    const float angle = 101.0f * 2.0f * std::atan(0.05f);
    // The steps total 101, counting the first. The expected angle is about 10.092 rad rather than
    // the ideal 10.1, a gap that would exceed this tolerance.
    EXPECT_NEAR(pos[6], std::cos(angle / 2.0f), 1e-4f);
    EXPECT_NEAR(pos[5], std::sin(angle / 2.0f), 1e-4f);
}

// A ball at a general orientation turning about all three axes: q + dt·q ⊗ (ω, 0)/2, normalised.
TEST(PhysicsIntegration, BallQuaternionFollowsTheProductWithTheRate) {
    LowPhySceneBuilder b(2);
    b.add_link(link(0, JointType::R3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f))));
    const Model model = finish(std::move(b));
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const double q0[4] = {0.1, 0.2, 0.3, 0.9};
    const double w[3] = {1.0, -2.0, 3.0};
    const double dt = 0.05;
    // The squares of q0 sum to 0.95, so it must be scaled to a unit quaternion first.
    const double norm0 = std::sqrt(q0[0] * q0[0] + q0[1] * q0[1] + q0[2] * q0[2] + q0[3] * q0[3]);
    double q[4];
    for (int i = 0; i < 4; ++i) q[i] = q0[i] / norm0;
    const double x = q[0], y = q[1], z = q[2], s = q[3];
    // The rate stands on the right of the product; swapping the order would flip the cross terms.
    // For x: 0.1026 + 0.025·(0.9234 + 0.6156 + 0.6156) ≈ 0.1565 before normalisation.
    double next[4] = {x + dt * (s * w[0] - z * w[1] + y * w[2]) / 2, y + dt * (z * w[0] + s * w[1] - x * w[2]) / 2,
                      z + dt * (-y * w[0] + x * w[1] + s * w[2]) / 2, s - dt * (x * w[0] + y * w[1] + z * w[2]) / 2};
    const double n = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2] + next[3] * next[3]);
    std::vector<float> pos = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                              static_cast<float>(s)};
    const std::vector<float> vel = {1.0f, -2.0f, 3.0f};
    // Calling the integrator directly keeps forces from altering the rates, so only the quaternion
    // update is measured.
    velorin_core::pipeline::constraints::integrate_position(scene.links, scene.joints, vel, pos, 0.05f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pos[i], next[i] / n, 1e-6) << i;
}

// The armature adds to the 1 kg in the inertia but not to the weight, so the slide accelerates at
// 9.81 / (1 + 1) = 4.905 and reaches -0.04905 after 0.01 s.
TEST(PhysicsIntegration, ArmatureAddsToTheInertia) {
    LowPhySceneBuilder b(2);
    LowLinkDesc slide = link(0, JointType::Slide, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f)));
    slide.armature = 1.0f;
    b.add_link(slide);
    World world(finish(std::move(b), options_with(0.01f)));
    world.step();
    EXPECT_NEAR(world.kinematics().vel[0], -0.04905f, 1e-6f);
}

}  // namespace
}  // namespace velorin_test
