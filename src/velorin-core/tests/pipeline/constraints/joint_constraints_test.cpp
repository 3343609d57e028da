/*
 * Checks which unilateral rows joint limits and joint friction produce, and with what bounds,
 * columns and force terms. Small worlds with hinges or a ball joint are placed in a chosen state,
 * then the pipeline runs up to constraint assembly and the resulting buffer is compared with
 * hand-computed values. The last test takes a full step instead, because it needs a solved
 * impulse. Joint state has to be written before the stages run, since the rows are derived from
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/joint/frictionloss_lambdas.hpp"
#include "velorin_core/pipeline/constraints/joint/limit_data.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using namespace velorin_core::pipeline;
using constraints::ConstraintData;
using velorin_core::model::ForceDesc;
using velorin_core::model::ForceType;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

ForceDesc force_spring(float k, float b) {
    ForceDesc force;
    force.force_type = static_cast<int32_t>(ForceType::ForceSpring);
    force.coeff[0] = k;
    force.coeff[1] = b;
    return force;
}

// The unilateral buffer after the assembly stage of one step.
constraints::UnilateralBuffer rows_of(World& world) {
    // The stages are listed in running order and stop at assembly, so no solve alters the
    // impulses. The buffer is returned by value, which lets it outlive the local workspace.
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes,
                                      inertia_force::ComputeInertiaMatrixBiasForce, explicit_force::BuildExplicitForce,
                                      union_::UnionStage, implicit_damping_force::BuildImplicitDampingForce,
                                      constraints::BuildConstraints>();
    return workspace->get<ConstraintData>().unilateral_buffer;
}

World limited_hinge(const ForceDesc& force, float q, float v) {
    LowPhySceneBuilder b(2);
    LowLinkDesc hinge = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    hinge.lower = -1.0f;
    hinge.upper = 1.0f;
    hinge.force = force;
    b.add_link(hinge);
    World world(finish(std::move(b), options_with(0.01f)));
    world.kinematics().pos = {q};
    world.kinematics().vel = {v};
    return world;
}

TEST(JointLimitConstraints, HardLimitMovingBackHasNoRow) {
    World hard = limited_hinge(hard_limit(), 1.2f, -0.5f);
    EXPECT_EQ(rows_of(hard).num_rows(), 0u);
    // Exactly at the bound the violation is zero, so even an outward velocity gives no row.
    World at_bound = limited_hinge(hard_limit(), 1.0f, 0.5f);
    EXPECT_EQ(rows_of(at_bound).num_rows(), 0u);
    World pushing = limited_hinge(hard_limit(0.2f), -1.1f, -0.5f);
    const auto rows = rows_of(pushing);
    ASSERT_EQ(rows.num_rows(), 1u);
    // Below the lower limit the impulse may only push upwards, hence [0, inf). The error is
    // violation times erp over step: -0.1 * 0.2 / 0.01 = -2.
    EXPECT_EQ(rows.params[0].lambda_lower_bound, 0.0f);
    EXPECT_EQ(rows.params[0].lambda_upper_bound, kInfinity);
    EXPECT_NEAR(rows.params[0].force.position_error, -0.1f * 0.2f / 0.01f, 1e-4f);
}

// The velocity points back into the range, which would drop a hard row, yet the damped spring
// keeps its row. Past the upper limit the impulse bounds are mirrored to (-inf, 0]. With k = 50, b
// = 1 and a violation of 0.2, the error is 0.2 * 50 / 1 = 10 and the added inverse mass is 1 / (1
// * 0.01) = 100.
TEST(JointLimitConstraints, DampedSpringLimitIsASoftRow) {
    World world = limited_hinge(force_spring(50.0f, 1.0f), 1.2f, -0.5f);
    const auto rows = rows_of(world);
    ASSERT_EQ(rows.num_rows(), 1u);
    EXPECT_EQ(rows.col_indices, (std::vector<uint64_t>{0}));
    EXPECT_EQ(rows.params[0].lambda_lower_bound, -kInfinity);
    EXPECT_EQ(rows.params[0].lambda_upper_bound, 0.0f);
    EXPECT_NEAR(rows.params[0].force.position_error, 0.2f * 50.0f / 1.0f, 1e-3f);
    EXPECT_NEAR(rows.params[0].force.inv_eff_mass_add, 1.0f / 0.01f, 1e-3f);
}

TEST(JointLimitConstraints, BallConeLimitRowFollowsTheRotationAxis) {
    LowPhySceneBuilder b(2);
    LowLinkDesc ball = link(0, JointType::R3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f)));
    ball.lower = 0.0f;
    // For a ball joint the limit applies to the total rotation angle, here 45°, whatever the axis.
    ball.upper = std::numbers::pi_v<float> / 4.0f;
    ball.force = hard_limit();
    b.add_link(ball);
    World world(finish(std::move(b), options_with(0.01f)));
    const float s = std::sqrt(0.5f);
    world.kinematics().pos = {0.0f, 0.0f, s, s};  // 90° about z
    auto rows = rows_of(world);
    ASSERT_EQ(rows.num_rows(), 1u);
    // The rotation is purely about z, so the row touches only the third dof, with coefficient 1.
    // The excess is 90° - 45° = π/4, giving an error of about 0.785 * 0.2 / 0.01 = 15.7.
    EXPECT_EQ(rows.col_indices, (std::vector<uint64_t>{2}));
    EXPECT_NEAR(rows.values[0], 1.0f, 1e-6f);
    EXPECT_NEAR(rows.params[0].force.position_error, (std::numbers::pi_v<float> / 4.0f) * 0.2f / 0.01f, 1e-3f);

    // The identity rotation has no axis to follow and lies inside the cone, so no row may appear.
    world.kinematics().pos = {0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(rows_of(world).num_rows(), 0u);
}

World limited_ball(const ForceDesc& force, float turn_about_z, float rate) {
    LowPhySceneBuilder b(2);
    LowLinkDesc ball = link(0, JointType::R3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f)));
    ball.lower = 0.0f;
    ball.upper = std::numbers::pi_v<float> / 4.0f;
    ball.force = force;
    b.add_link(ball);
    World world(finish(std::move(b), options_with(0.01f)));
    // Positions hold the quaternion as x, y, z, w, built from the half angle; velocities hold
    // three angular rates. A ball therefore takes four position entries but three velocity
    // entries.
    world.kinematics().pos = {0.0f, 0.0f, std::sin(turn_about_z / 2.0f), std::cos(turn_about_z / 2.0f)};
    world.kinematics().vel = {0.0f, 0.0f, rate};
    return world;
}

// Undamped spring limits act as forces, not rows; a cone turned less than its limit has no row.
TEST(JointLimitConstraints, SpringLimitsAndConesInsideTheirRangeHaveNoRow) {
    World spring_hinge = limited_hinge(force_spring(50.0f, 0.0f), 1.2f, -0.5f);
    EXPECT_EQ(rows_of(spring_hinge).num_rows(), 0u);
    const float deg90 = std::numbers::pi_v<float> / 2.0f;
    World spring_cone = limited_ball(force_spring(50.0f, 0.0f), deg90, 0.0f);
    EXPECT_EQ(rows_of(spring_cone).num_rows(), 0u);
    // 30° is inside the 45° cone, so the outward rate alone must not create a row.
    World inside = limited_ball(hard_limit(), std::numbers::pi_v<float> / 6.0f, 1.0f);
    EXPECT_EQ(rows_of(inside).num_rows(), 0u);
}

TEST(JointFrictionConstraints, DisabledFrictionLossHasNoRow) {
    velorin_core::model::Options options = options_with(0.01f);
    options.disable_frictionloss = true;
    LowPhySceneBuilder b(2);
    LowLinkDesc hinge = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    hinge.frictionloss = 2.0f;
    b.add_link(hinge);
    World world(finish(std::move(b), options));
    // The hinge is given both a loss and a velocity, so the option is the only reason for the row
    // to be absent.
    world.kinematics().vel = {0.5f};
    EXPECT_EQ(rows_of(world).num_rows(), 0u);
}

// An impedance cone's row takes the rate about the rotation axis as its velocity.
TEST(JointLimitConstraints, ImpedanceConeRowTakesTheRate) {
    ForceDesc impedance;
    impedance.force_type = static_cast<int32_t>(ForceType::ImpedanceSpring);
    const float coeff[7] = {100.0f, 2.0f, 0.9f, 0.95f, 0.001f, 0.5f, 2.0f};
    std::copy(std::begin(coeff), std::end(coeff), std::begin(impedance.coeff));
    const float deg90 = std::numbers::pi_v<float> / 2.0f;
    World world = limited_ball(impedance, deg90, 0.7f);
    const auto rows = rows_of(world);
    ASSERT_EQ(rows.num_rows(), 1u);
    const float x = deg90 - std::numbers::pi_v<float> / 4.0f;
    const auto expected = constraints::ranged_force(impedance, constraints::bounds_for_violation(x),
                                                    velorin_core::model::Options{}.safty_damping_clamp, x, 0.7f, 0.01f);
    EXPECT_NEAR(rows.params[0].force.position_error, expected.force.position_error, 1e-4f);
    // Guards the check above: with a zero rate the error would differ, so a row that ignored the
    // rate could not match the expected value.
    EXPECT_NE(expected.force.position_error,
              constraints::ranged_force(impedance, constraints::bounds_for_violation(x), false, x, 0.0f, 0.01f)
                  .force.position_error);
}

TEST(JointFrictionConstraints, RowsPerDofBoundedByLossTimesStep) {
    LowPhySceneBuilder b(2);
    LowLinkDesc hinge = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    hinge.frictionloss = 2.0f;
    b.add_link(hinge);
    LowLinkDesc ball = link(0, JointType::R3, pose(v3(2, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f)));
    ball.frictionloss = 2.0f;
    ball.frictionloss_damping = 4.0f;
    ball.frictionloss_impedance = 0.5f;
    b.add_link(ball);
    LowLinkDesc free_hinge = pendulum_link(0, v3(4, 0, 0), 1.0f, 1.0f);
    b.add_link(free_hinge);
    World world(finish(std::move(b), options_with(0.01f)));
    // Five dofs: the hinge is 0, the ball 1 to 3, the last hinge 4. The rate of 2 sits on dof 3,
    // the ball's third axis.
    world.kinematics().vel = {0.0f, 0.0f, 0.0f, 2.0f, 0.0f};
    const auto rows = rows_of(world);
    // One row for the hinge and three for the ball; the last hinge has no loss set and adds none.
    // Each bound is loss times step, 2 * 0.01 = 0.02, in both directions.
    ASSERT_EQ(rows.num_rows(), 4u);
    EXPECT_EQ(rows.col_indices, (std::vector<uint64_t>{0, 1, 2, 3}));
    for (const auto& params : rows.params) {
        EXPECT_FLOAT_EQ(params.lambda_lower_bound, -0.02f);
        EXPECT_FLOAT_EQ(params.lambda_upper_bound, 0.02f);
    }
    EXPECT_EQ(rows.params[0].force.inv_eff_mass_scale, 1.0f);
    EXPECT_EQ(rows.params[0].force.position_error, 0.0f);
    // Impedance plus step times damping, 0.5 + 0.04 = 0.54. The ball's scale is then 1 + 0.5 /
    // 0.54, about 1.93, and the error on the moving axis is -1 / 0.54, about -1.85. The hinge
    // leaves both settings at their defaults and gets scale 1 and error 0.
    const float denominator = 0.5f + 0.01f * 4.0f;
    EXPECT_FLOAT_EQ(rows.params[1].force.inv_eff_mass_scale, 1.0f + 0.5f / denominator);
    EXPECT_FLOAT_EQ(rows.params[3].force.position_error, -(0.5f * 2.0f) / denominator);
}

// The impulse solved in one step starts the same row in the next; a row that
// disappears keeps its impulse but is inactive.
TEST(JointLimitConstraints, SolvedImpulseWarmStartsTheNextRow) {
    World world = limited_hinge(hard_limit(), -1.05f, -1.0f);
    world.step();
    // Held by reference, so the checks after later rows_of calls see the updated limit state.
    const auto& limits = world.data.get<constraints::joint::limit::JointLimitData>();
    ASSERT_TRUE(limits.dof_limits[0].active);
    const float solved = limits.dof_limits[0].lambda;
    EXPECT_GT(solved, 0.9f);
    // The velocity is pointed outwards again because a hard limit that is moving back gets no row.
    // The impulse must then be carried over exactly, without rescaling.
    world.kinematics().vel = {-0.1f};
    EXPECT_EQ(rows_of(world).impulses, (std::vector<float>{solved}));
    world.kinematics().pos = {0.0f};
    EXPECT_EQ(rows_of(world).num_rows(), 0u);
    EXPECT_FALSE(limits.dof_limits[0].active);
    EXPECT_EQ(limits.dof_limits[0].lambda, solved);
}

}  // namespace
}  // namespace velorin_test
