// Unconstrained motion through the whole step: free fall, hinge and ball
// integration, armature.
#include <gtest/gtest.h>

#include <cmath>

#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

TEST(PhysicsIntegration, FreeFallMatchesSemiImplicitEuler) {
    World world(free_body(options_with(0.01f)));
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
    options.disable_gravity = true;
    World world(pendulum(options));
    world.kinematics().vel = {2.0f};
    world.step();
    EXPECT_NEAR(world.kinematics().pos[0], 0.02f, 1e-6f);
    EXPECT_NEAR(world.kinematics().vel[0], 2.0f, 1e-5f);
}

TEST(PhysicsIntegration, BallQuaternionIntegratesAndStaysUnit) {
    velorin_core::model::Options options = options_with(0.1f);
    options.disable_gravity = true;
    World world(free_body(options));
    world.kinematics().pos = {0, 0, 0, 0, 0, 0, 1};
    world.kinematics().vel = {0, 0, 0, 0, 0, 1};
    world.step();
    const float norm = std::sqrt(0.05f * 0.05f + 1.0f);
    const auto& pos = world.kinematics().pos;
    EXPECT_NEAR(pos[5], 0.05f / norm, 1e-6f);
    EXPECT_NEAR(pos[6], 1.0f / norm, 1e-6f);
    world.step(100);
    const float length = std::sqrt(pos[3] * pos[3] + pos[4] * pos[4] + pos[5] * pos[5] + pos[6] * pos[6]);
    EXPECT_NEAR(length, 1.0f, 1e-6f);
    // Each normalised Euler step turns by 2·atan(ω·dt/2) about z.
    const float angle = 101.0f * 2.0f * std::atan(0.05f);
    EXPECT_NEAR(pos[6], std::cos(angle / 2.0f), 1e-4f);
    EXPECT_NEAR(pos[5], std::sin(angle / 2.0f), 1e-4f);
}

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
