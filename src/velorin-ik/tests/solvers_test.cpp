/*
 * Runs one set of checks over adaptive damped least squares, its fixed-step variant and
 * Gauss-Newton, all wrapped behind a common function signature. The shared fixture makes targets
 * by forward kinematics from known joint positions, solves from another start, and recomputes the
 * error itself to compare with the reported residual. Separate tests then cover damped least
 * squares alone: keeping the best configuration, very large step limits and rejected trials.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "arm_scenes.hpp"
#include "support/fatal_text.hpp"
#include "velorin_ik/damped_least_squares.hpp"
#include "velorin_ik/gauss_newton.hpp"

namespace velorin_ik::testing {
namespace {

using damped_least_squares::DlsParams;
using gauss_newton::GaussNewtonParams;

using Solve = std::function<IkResult(const ChainContext&, std::span<const float>, const IkTarget&, uint64_t)>;

// The step limit is the only parameter a test can vary through solve; the wrappers leave
// tolerance, damping and step size at their defaults.
struct SolverCase {
    const char* name;
    Solve solve;
};

IkResult dls(const ChainContext& c, std::span<const float> q, const IkTarget& t, uint64_t max_iter, bool adaptive) {
    DlsParams params;
    params.max_iter = max_iter;
    params.adaptive_damping = adaptive;
    return damped_least_squares::damped_least_squares_ik(c, q, PluckerTransform::identity(), t, params,
                                                         velor_utils::mem::mem_pool());
}

const SolverCase kSolvers[] = {
    {"dls_adaptive", [](auto& c, auto q, auto& t, uint64_t n) { return dls(c, q, t, n, true); }},
    {"dls_fixed_step", [](auto& c, auto q, auto& t, uint64_t n) { return dls(c, q, t, n, false); }},
    {"gauss_newton",
     [](auto& c, auto q, auto& t, uint64_t n) {
         GaussNewtonParams params;
         params.max_iter = n;
         return gauss_newton::gauss_newton_ik(c, q, PluckerTransform::identity(), t, params,
                                              velor_utils::mem::mem_pool());
     }},
};

constexpr float kTip = 0.5f;
const Pose kTipOffset{Quat::identity(), Vec3{{kTip, 0.0f, 0.0f}}};

// The tip offset enters twice: through the chain, where the solver finds it, and in pose_at and
// error_norm, which apply it by hand. Both must use kTipOffset, or the checks would measure a
// different point from the one solved for.
class Solvers : public ::testing::TestWithParam<SolverCase> {
protected:
    ChainContext context() const { return {scene, viewer_of(model).apparent(), chain}; }
    Pose pose_at(std::span<const float> q) const {
        auto fk = utils::ik_forward_kinematics(scene, chain.low_links, q, PluckerTransform::identity(),
                                               velor_utils::mem::mem_pool());
        return utils::compose(fk.end_link_pose(), kTipOffset);
    }
    // Recomputes the error from joint positions alone, so a residual left over from an earlier
    // step would show up as a mismatch.
    float error_norm(const IkTarget& target, std::span<const float> q) const {
        auto fk = utils::ik_forward_kinematics(scene, chain.low_links, q, PluckerTransform::identity(),
                                               velor_utils::mem::mem_pool());
        return utils::error_norm(utils::compute_target_error(target, fk.end_link_pose(), kTipOffset));
    }
    IkTarget target_at(std::span<const float> q) const {
        const Pose pose = pose_at(q);
        return {1, pose.rotation, pose.translation};
    }
    IkResult solve(std::span<const float> q, const IkTarget& target, uint64_t max_iter = 100) const {
        return GetParam().solve(context(), q, target, max_iter);
    }

    // Keep model first: chain and scene are initialized from it, and scene refers into it.
    velorin_core::model::Model model = load_scene(kPlanarArm);
    velorin_hl::model::link_chain::LinkChain chain = build_chain(model, "link3", std::nullopt, kTipOffset);
    const velorin_core::model::LowPhyScene& scene = model.get<velorin_core::model::LowPhyScene>();
    const std::vector<float> q_goal{0.4f, 0.9f, -0.6f};
    const std::vector<float> q0{0.0f, 0.0f, 0.0f};
};

TEST_P(Solvers, InitialPositionsOfAnotherLengthStopTheSolve) {
    const IkTarget target = target_at(q_goal);
    // The chain has three positions, so one start is too short and the other too long.
    for (const std::vector<float>& initial : {std::vector<float>{0.0f, 0.0f}, std::vector<float>(4, 0.0f)}) {
        EXPECT_EQ(velorin_test::fatal_text([&] { (void)solve(initial, target); }),
                  "initial positions do not match the chain's position count")
            << initial.size();
    }
}

TEST_P(Solvers, MaxIterZeroTakesNoStep) {
    const IkTarget target = target_at(q_goal);
    const IkResult result = solve(q0, target, 0);
    EXPECT_EQ(result.iterations, 0u);
    // Exact equality: with no step taken, the start has to come back untouched.
    EXPECT_EQ(*result.positions, q0);
    EXPECT_FLOAT_EQ(result.residual, error_norm(target, q0));
}

TEST_P(Solvers, StartWithinToleranceTakesNoStep) {
    std::vector<float> near = q_goal;
    // Turning the last joint by 1e-4 gives a rotation error of 1e-4 and moves the tip by 0.5 ·
    // 1e-4 = 5e-5. The combined error is about 1.1e-4, well under 1e-3.
    near[2] += 1e-4f;
    const IkResult result = solve(near, target_at(q_goal));
    EXPECT_EQ(result.iterations, 0u);
    EXPECT_EQ(*result.positions, near);
    EXPECT_LE(result.residual, 1e-3f);
}

// The planar pose (x, y, φ) of the tip has two closed-form answers, elbow up
// and elbow down; the solve must land on one of them.
TEST_P(Solvers, ReachesATargetMadeAtAKnownConfiguration) {
    const IkTarget target = target_at(q_goal);
    const IkResult result = solve(q0, target);
    // Stops here on a failed solve, since the joint comparison below means nothing unless the
    // target was reached.
    ASSERT_LE(result.residual, 1e-3f);
    EXPECT_GT(result.iterations, 0u);
    const std::vector<float>& q = *result.positions;
    EXPECT_NEAR(result.residual, error_norm(target, q), 1e-6f);
    const Pose reached = pose_at(q);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(reached.translation[i], target.position[i], 1e-3f);

    // The hinges share one axis, so the tip's heading is the sum of the angles, here 0.7. Stepping
    // back 0.5 along it gives the end of link2, about (1.189, 1.353). With two unit links the law
    // of cosines yields cos(elbow) = (3.243 − 2) / 2 = 0.622, so the elbow is ±0.9.
    const float phi = q_goal[0] + q_goal[1] + q_goal[2];
    const float wx = target.position[0] - kTip * std::cos(phi);
    const float wy = target.position[1] - kTip * std::sin(phi);
    const float elbow = std::acos((wx * wx + wy * wy - 2.0f) / 2.0f);
    // j1 and j3 have no limits and may end whole turns away from the closed form, so differences
    // are reduced to [−π, π].
    auto wrap = [](float a) { return std::remainder(a, 2.0f * std::numbers::pi_v<float>); };
    float best = 1e9f;
    for (float q2 : {elbow, -elbow}) {
        // The bearing of the end of link2 minus the angle the bent elbow adds. For elbow 0.9 this
        // is 0.85 − 0.45 = 0.4, giving (0.4, 0.9, −0.6); for −0.9 it is 1.3, giving (1.3, −0.9,
        // 0.3).
        const float q1 = std::atan2(wy, wx) - std::atan2(std::sin(q2), 1.0f + std::cos(q2));
        const float q3 = phi - q1 - q2;
        best = std::min(best, std::fabs(wrap(q[0] - q1)) + std::fabs(wrap(q[1] - q2)) + std::fabs(wrap(q[2] - q3)));
    }
    EXPECT_LT(best, 5e-3f);
}

// The limited elbow asked past its bound ends exactly on it: the whole pose
// of the tip fixes the elbow at ±2.9, both beyond it.
TEST_P(Solvers, LimitedJointEndsOnItsBound) {
    const std::vector<float> beyond{0.0f, 2.9f, 0.0f};
    const IkResult result = solve(std::vector<float>{0.0f, 2.0f, 0.0f}, target_at(beyond));
    // Exact equality holds because the clamp stores the bound itself. The residual is not checked,
    // as the target cannot be met within the limits.
    EXPECT_EQ((*result.positions)[1], 2.5f);
}

// Far out of reach from the stretched arm (a singular start): finite, and
// the residual is the error of the returned positions.
TEST_P(Solvers, StretchedArmStaysFinite) {
    // The arm reaches 2.5 at most, so a position error of at least 1.5 always remains and the
    // solve cannot end by tolerance.
    const IkTarget target{1, Quat::identity(), Vec3{{4.0f, 0.0f, 0.0f}}};
    const IkResult result = solve(q0, target);
    for (float q : *result.positions) EXPECT_TRUE(std::isfinite(q));
    EXPECT_TRUE(std::isfinite(result.residual));
    EXPECT_NEAR(result.residual, error_norm(target, *result.positions), 1e-5f);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Planar, Solvers, ::testing::ValuesIn(kSolvers),
                         [](const auto& info) { return std::string(info.param.name); });

// A full fixed step with almost no damping overshoots on the way: the answer
// is the best configuration met, never worse than the start.
TEST(DampedLeastSquares, KeepsTheBestConfiguration) {
    const auto model = load_scene(kPlanarArm);
    const auto chain = build_chain(model, "link3", std::nullopt, kTipOffset);
    const ChainContext context{model.get<velorin_core::model::LowPhyScene>(), viewer_of(model).apparent(), chain};
    DlsParams params;
    params.adaptive_damping = false;
    params.step_size = 1.0f;
    params.damping = 1e-6f;
    params.max_iter = 3;
    const std::vector<float> start{0.1f, 0.2f, 0.1f};
    // A half turn about z at (−1, 1.5, 0). The end of link2 would have to be at (−0.5, 1.5), about
    // 1.58 from the base and within the reach of 2, so the target itself is attainable.
    const IkTarget target{1, Quat{0.0f, 0.0f, 1.0f, 0.0f}, Vec3{{-1.0f, 1.5f, 0.0f}}};
    auto fk = utils::ik_forward_kinematics(context.scene, chain.low_links, start, PluckerTransform::identity(),
                                           velor_utils::mem::mem_pool());
    const auto e0 = utils::compute_target_error(target, fk.end_link_pose(), kTipOffset);
    float initial = 0.0f;
    for (float x : e0) initial += x * x;
    const IkResult result = damped_least_squares::damped_least_squares_ik(
        context, start, PluckerTransform::identity(), target, params, velor_utils::mem::mem_pool());
    // All three steps are counted, which also shows that the run did not converge early and that
    // the next check covers an unfinished solve.
    EXPECT_EQ(result.iterations, 3u);
    EXPECT_LE(result.residual, std::sqrt(initial));
}

// A step limit whose trial limit would pass 2^64 (3 · 0x5555555555555556 wraps
// to 2): the solve still runs until it is within tolerance.
TEST(DampedLeastSquares, HugeStepLimitDoesNotWrapTheTrialLimit) {
    const auto model = load_scene(kPlanarArm);
    const auto chain = build_chain(model, "link3", std::nullopt, kTipOffset);
    const ChainContext context{model.get<velorin_core::model::LowPhyScene>(), viewer_of(model).apparent(), chain};
    const std::vector<float> goal{0.4f, 0.9f, -0.6f};
    auto fk = utils::ik_forward_kinematics(context.scene, chain.low_links, goal, PluckerTransform::identity(),
                                           velor_utils::mem::mem_pool());
    const Pose pose = utils::compose(fk.end_link_pose(), kTipOffset);
    DlsParams params;
    params.max_iter = 0x5555555555555556u;
    const std::vector<float> start{0.0f, 0.0f, 0.0f};
    const IkResult result = damped_least_squares::damped_least_squares_ik(
        context, start, PluckerTransform::identity(), IkTarget{1, pose.rotation, pose.translation}, params,
        velor_utils::mem::mem_pool());
    EXPECT_LE(result.residual, params.tolerance);
    // A limit wrapped to 2 would allow at most two trials, so more than two iterations proves that
    // the larger limit was in force.
    EXPECT_GT(result.iterations, 2u);
}

}  // namespace
}  // namespace velorin_ik::testing

namespace velorin_ik::testing {
namespace {

// Straight out along the stretched arm, beyond its reach: the Jacobian has no
// row along the arm, so every trial stays where it is. Adaptive damping rejects
// them all and stops after 3·max_iter trials without a step; a fixed step
// takes (and counts) every one.
TEST(DampedLeastSquares, RejectedTrialsEndAfterThreeTrialsPerIteration) {
    const auto model = load_scene(kPlanarArm);
    const auto chain = build_chain(model, "link3", std::nullopt, kTipOffset);
    const ChainContext context{model.get<velorin_core::model::LowPhyScene>(), viewer_of(model).apparent(), chain};
    const std::vector<float> stretched{0.0f, 0.0f, 0.0f};
    // Flag 0 leaves only the position error, (1.5, 0, 0). About z, each hinge moves the tip purely
    // along y, by 2.5, 1.5 and 0.5 per radian, so the error has no component the joints can reduce
    // and the computed step is zero.
    const IkTarget beyond{0, Quat::identity(), Vec3{{4.0f, 0.0f, 0.0f}}};
    for (bool adaptive : {true, false}) {
        DlsParams params;
        params.max_iter = 5;
        params.adaptive_damping = adaptive;
        const IkResult result = damped_least_squares::damped_least_squares_ik(
            context, stretched, PluckerTransform::identity(), beyond, params, velor_utils::mem::mem_pool());
        // Only accepted steps count as iterations, so the adaptive run reports 0 although it made
        // trials.
        EXPECT_EQ(result.iterations, adaptive ? 0u : 5u);
        EXPECT_FLOAT_EQ(result.residual, 1.5f);
        EXPECT_EQ(*result.positions, stretched);
    }
}

}  // namespace
}  // namespace velorin_ik::testing
