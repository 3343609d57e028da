#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using velorin_core::model::SpringMode;
using velorin_core::pipeline::explicit_force::BuildExplicitForce;
using velorin_core::pipeline::explicit_force::ExplicitForceData;

// Hinge 0: spring (k 10, target 0.5) in `mode`; hinge 1: limit [−1, 1] with `limit`.
Model springy(SpringMode mode, const velorin_core::model::ForceDesc& limit, velorin_core::model::Options options = {}) {
    LowPhySceneBuilder b(2);
    LowLinkDesc spring = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    spring.mode = mode;
    spring.stiffness = 10.0f;
    spring.target_pos = 0.5f;
    b.add_link(spring);
    LowLinkDesc limited = pendulum_link(0, v3(3, 0, 0), 1.0f, 1.0f);
    limited.lower = -1.0f;
    limited.upper = 1.0f;
    limited.force = limit;
    b.add_link(limited);
    return finish(std::move(b), options);
}

velorin_core::model::ForceDesc spring_limit(float k, float b) {
    velorin_core::model::ForceDesc force;
    force.force_type = static_cast<int32_t>(velorin_core::model::ForceType::ForceSpring);
    force.coeff[0] = k;
    force.coeff[1] = b;
    return force;
}

ExplicitForceData explicit_forces(World& world) {
    using namespace velorin_core::pipeline;
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes,
                                      inertia_force::ComputeInertiaMatrixBiasForce, BuildExplicitForce>();
    return workspace->get<ExplicitForceData>();
}

TEST(BuildExplicitForce, SpringModeChoosesForcesOrAccelerations) {
    World force_mode(springy(SpringMode::Force, spring_limit(100.0f, 0.0f)));
    force_mode.kinematics().pos = {0.0f, 1.2f};
    force_mode.kinematics().vel = {0.0f, -0.5f};
    ExplicitForceData out = explicit_forces(force_mode);
    EXPECT_FLOAT_EQ(out.forces[0], 5.0f);
    EXPECT_EQ(out.accelerations[0], 0.0f);
    // The undamped spring limit pushes back with −k·x.
    EXPECT_NEAR(out.forces[1], -100.0f * 0.2f, 1e-4f);

    World acceleration_mode(springy(SpringMode::Acceleration, spring_limit(100.0f, 0.5f)));
    acceleration_mode.kinematics().pos = {0.0f, 1.2f};
    out = explicit_forces(acceleration_mode);
    EXPECT_EQ(out.forces[0], 0.0f);
    EXPECT_FLOAT_EQ(out.accelerations[0], 5.0f);
    // A damped spring limit is a constraint row, not a force.
    EXPECT_EQ(out.forces[1], 0.0f);
    EXPECT_EQ(out.accelerations[1], 0.0f);
}

TEST(BuildExplicitForce, InsideTheRangeOnlyDampingActs) {
    velorin_core::model::ForceDesc accel = spring_limit(100.0f, 0.0f);
    accel.force_type = static_cast<int32_t>(velorin_core::model::ForceType::AccelerationSpring);
    World world(springy(SpringMode::None, accel));
    world.kinematics().pos = {0.0f, 1.0f};  // exactly at the bound
    ExplicitForceData out = explicit_forces(world);
    EXPECT_EQ(out.accelerations[1], 0.0f);
    world.kinematics().pos = {0.0f, -1.5f};
    out = explicit_forces(world);
    EXPECT_FLOAT_EQ(out.accelerations[1], 50.0f);
}

TEST(BuildExplicitForce, BallConeSpringPushesAlongTheRotationAxis) {
    LowPhySceneBuilder b(2);
    LowLinkDesc ball = link(0, JointType::R3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f)));
    ball.lower = 0.0f;
    ball.upper = 0.25f * 3.14159265f;
    ball.force = spring_limit(10.0f, 0.0f);
    b.add_link(ball);
    World world(finish(std::move(b)));
    const float s = std::sqrt(0.5f);
    world.kinematics().pos = {0.0f, 0.0f, s, s};  // 90° about z
    const ExplicitForceData out = explicit_forces(world);
    EXPECT_NEAR(out.forces[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out.forces[1], 0.0f, 1e-6f);
    EXPECT_NEAR(out.forces[2], -10.0f * 0.25f * 3.14159265f, 1e-4f);
}

// Away from its target a spring pulls towards it, k·(target − q); an undamped or negatively
// damped spring limit adds −k·x − b·v (a positive damping makes it a constraint row instead).
TEST(BuildExplicitForce, SpringsAndLimitSpringsFollowTheirLaws) {
    World world(springy(SpringMode::Force, spring_limit(100.0f, -0.5f)));
    world.kinematics().pos = {0.2f, 1.2f};
    world.kinematics().vel = {0.0f, -0.5f};
    ExplicitForceData out = explicit_forces(world);
    EXPECT_FLOAT_EQ(out.forces[0], 10.0f * (0.5f - 0.2f));
    EXPECT_NEAR(out.forces[1], -100.0f * 0.2f - 0.5f * 0.5f, 1e-4f);
    world.kinematics().pos = {-0.3f, 0.0f};
    out = explicit_forces(world);
    EXPECT_FLOAT_EQ(out.forces[0], 10.0f * 0.8f);
    EXPECT_FLOAT_EQ(out.forces[1], -0.5f * 0.5f);  // inside the range only the damping term acts
}

// A ball's cone spring damps the rate about its rotation axis; a hard cone is a constraint
// row, never a force; with limits disabled no limit spring acts.
TEST(BuildExplicitForce, ConeSpringDampingHardConesAndDisabledLimits) {
    const auto ball_world = [](const velorin_core::model::ForceDesc& force) {
        LowPhySceneBuilder b(2);
        LowLinkDesc ball = link(0, JointType::R3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f)));
        ball.lower = 0.0f;
        ball.upper = 0.25f * 3.14159265f;
        ball.force = force;
        b.add_link(ball);
        World world(finish(std::move(b)));
        const float s = std::sqrt(0.5f);
        world.kinematics().pos = {0.0f, 0.0f, s, s};  // 90° about z
        world.kinematics().vel = {0.3f, 0.0f, 2.0f};  // 2 rad/s about the rotation axis
        return world;
    };
    World damped = ball_world(spring_limit(10.0f, -0.2f));
    ExplicitForceData out = explicit_forces(damped);
    EXPECT_NEAR(out.forces[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out.forces[2], -10.0f * 0.25f * 3.14159265f + 0.2f * 2.0f, 1e-4f);

    velorin_core::model::ForceDesc hard;
    hard.force_type = static_cast<int32_t>(velorin_core::model::ForceType::Hard);
    hard.coeff[0] = 0.5f;  // bounciness and erp, which a spring would read as k and b
    hard.coeff[1] = 0.2f;
    World hard_cone = ball_world(hard);
    out = explicit_forces(hard_cone);
    EXPECT_EQ(out.forces, (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(out.accelerations, (std::vector<float>{0.0f, 0.0f, 0.0f}));

    velorin_core::model::Options options;
    options.disable_limit = true;
    World unlimited(springy(SpringMode::Force, spring_limit(100.0f, 0.0f), options));
    unlimited.kinematics().pos = {0.5f, 1.2f};
    out = explicit_forces(unlimited);
    EXPECT_EQ(out.forces, (std::vector<float>{0.0f, 0.0f}));
}

TEST(BuildExplicitForce, DisabledConstraintsKeepOnlyUserForces) {
    velorin_core::model::Options options;
    options.disable_constraints = true;
    World world(springy(SpringMode::Force, spring_limit(100.0f, 0.0f), options));
    world.kinematics().pos = {0.0f, 1.2f};
    auto& dynamics = world.data.get_mut<velorin_core::data::DynamicsData>();
    dynamics.dof_forces = {1.5f, 0.0f};
    dynamics.dof_accelerations = {0.0f, -2.0f};
    const ExplicitForceData out = explicit_forces(world);
    EXPECT_EQ(out.forces, (std::vector<float>{1.5f, 0.0f}));
    EXPECT_EQ(out.accelerations, (std::vector<float>{0.0f, -2.0f}));
}

// Forces and accelerations given by the user act for one step and are then cleared to +0, whatever
// they held: none, −0, a NaN, an entry of six past the last whole quad. A world given none
// moves exactly as one whose entries were never touched.
TEST(BuildExplicitForce, UserDofTermsLastOneStep) {
    const auto chain = [] {
        LowPhySceneBuilder b(2);
        uint64_t parent = 0;
        for (int i = 0; i < 6; ++i) parent = b.add_link(pendulum_link(parent, v3(0.3f, 0, 0), 1.0f, 0.5f));
        return finish(std::move(b));
    };
    struct Case {
        const char* name;
        uint64_t dof;
        float value;
        bool forces;
    };
    const Case cases[] = {{"none", 0, 0.0f, true},
                          {"negative zero force", 2, -0.0f, true},
                          {"force on the last dof", 5, 3.0f, true},
                          {"acceleration on the last dof", 5, -2.0f, false},
                          {"NaN acceleration", 4, std::nanf(""), false}};
    const auto all_positive_zero = [](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float x) { return std::bit_cast<uint32_t>(x) == 0u; });
    };
    World untouched(chain());
    untouched.kinematics().pos = {0.4f, -0.2f, 0.1f, 0.3f, -0.5f, 0.2f};
    untouched.step(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world(chain());
        world.kinematics().pos = {0.4f, -0.2f, 0.1f, 0.3f, -0.5f, 0.2f};
        auto& dynamics = world.data.get_mut<velorin_core::data::DynamicsData>();
        (c.forces ? dynamics.dof_forces : dynamics.dof_accelerations)[c.dof] = c.value;
        world.step();
        const auto& after = world.data.get<velorin_core::data::DynamicsData>();
        EXPECT_TRUE(all_positive_zero(after.dof_forces));
        EXPECT_TRUE(all_positive_zero(after.dof_accelerations));
        // A second step, given nothing, leaves them as they are.
        world.step();
        EXPECT_TRUE(all_positive_zero(after.dof_forces));
        EXPECT_TRUE(all_positive_zero(after.dof_accelerations));
        if (c.value == 0.0f) {
            EXPECT_EQ(world.kinematics().pos, untouched.kinematics().pos);
            EXPECT_EQ(world.kinematics().vel, untouched.kinematics().vel);
        }
    }
}

// A link force acts for the step it was given in: the step clears it, and the next step
// moves the world as one that never had it.
TEST(BuildExplicitForce, LinkForcesLastOneStep) {
    const auto pendulum = [] {
        LowPhySceneBuilder b(2);
        b.add_link(pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f));
        return finish(std::move(b));
    };
    World pushed(pendulum());
    World plain(pendulum());
    pushed.data.get_mut<velorin_core::data::DynamicsData>().add_external_force(
        1, korvane_math::spatial::ForceVector{v3(1, 2, 3), v3(0, 0, 0)});
    pushed.step();
    plain.step();
    const auto& dynamics = pushed.data.get<velorin_core::data::DynamicsData>();
    EXPECT_FALSE(dynamics.has_external_force);
    for (const auto& force : dynamics.external_forces) {
        for (size_t k = 0; k < 6; ++k) EXPECT_EQ(force[k], 0.0f);
    }
    ASSERT_NE(pushed.kinematics().vel[0], plain.kinematics().vel[0]);
    // The second step's change of velocity is the unpushed one's, from the same state.
    plain.kinematics().pos = pushed.kinematics().pos;
    plain.kinematics().vel = pushed.kinematics().vel;
    pushed.step();
    plain.step();
    EXPECT_FLOAT_EQ(pushed.kinematics().vel[0], plain.kinematics().vel[0]);
}

}  // namespace
}  // namespace velorin_test
