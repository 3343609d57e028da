// Adaptive damped least squares from a joint on its limit: a trial that
// pushes the joint further out is cut by the clamp, and the gain ratio must
// judge it by the step it took, else every such trial is rejected and the
// solve ends where it started.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arm_scenes.hpp"
#include "velorin_ik/damped_least_squares.hpp"
#include "velorin_ik/gauss_newton.hpp"

namespace velorin_ik::testing {
namespace {

struct LimitCase {
    const char* name;
    std::string_view scene;
    const char* end_link;
    std::vector<float> start;  // on a bound where the target lies beyond it
    std::vector<float> goal;   // the target's point is this configuration's end point
    bool oriented;
    std::optional<Pose> tip = std::nullopt;  // end effector in the end link's frame
};

const Pose kPlanarTip{Quat::identity(), Vec3{{0.5f, 0.0f, 0.0f}}};

const LimitCase kCases[] = {
    // The planar arm with its elbow on its upper bound 2.5 and the point
    // reachable inside it.
    {"planar_elbow_on_bound", kPlanarArm, "link3", {-1.0f, 2.5f, -0.5f}, {1.0f, 2.3f, 0.0f}, false,
     kPlanarTip},
    {"planar_folded_back", kPlanarArm, "link3", {-1.0f, 2.5f, -1.5f}, {0.3f, 2.3f, 1.2f}, false,
     kPlanarTip},
    // The six-joint arm's home pose, three hinges on their lower bound 0.
    {"six_joint_home", kLimitedArm, "link7", std::vector<float>(6, 0.0f), {0.0f, 0.5f, 0.4f, 0.2f, 0.0f, -0.3f},
     false},
};

class AdaptiveDampingAtLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(AdaptiveDampingAtLimits, ReachesTheTargetInsideTheLimits) {
    const LimitCase& c = GetParam();
    const auto model = load_scene(c.scene);
    const auto chain = build_chain(model, c.end_link, std::nullopt, c.tip);
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const ChainContext context{scene, viewer_of(model).apparent(), chain};
    const Pose goal = utils::compose(utils::ik_forward_kinematics(scene, chain.low_links, c.goal,
                                                                  PluckerTransform::identity(),
                                                                  velor_utils::mem::mem_pool())
                                         .end_link_pose(),
                                     c.tip.value_or(Pose{Quat::identity(), Vec3::zero()}));
    const IkTarget target{c.oriented ? 1u : 0u, goal.rotation, goal.translation};
    const IkResult result = damped_least_squares::damped_least_squares_ik(
        context, c.start, PluckerTransform::identity(), target, damped_least_squares::DlsParams{},
        velor_utils::mem::mem_pool());
    EXPECT_LE(result.residual, 1e-3f);
    EXPECT_GT(result.iterations, 0u);
    std::vector<float> clamped = *result.positions;
    utils::ik_limit_dof_pos(scene, chain.low_links, clamped);
    EXPECT_EQ(clamped, *result.positions);
}

INSTANTIATE_TEST_SUITE_P(Arms, AdaptiveDampingAtLimits, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shipped seven-joint arm, bent away from its stretched pose: every
// solver reaches targets a few centimetres away.
TEST(ShippedArm, EverySolverReachesNearbyTargets) {
    const auto model = load_scene_file(VELORIN_MODELS_DIR "/arm7.xml");
    const auto chain = build_chain(model, "link6");
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const ChainContext context{scene, viewer_of(model).apparent(), chain};
    const std::vector<float> start{0.2f, 0.5f, 0.1f, 0.6f, -0.2f, 0.4f, 0.3f};
    const Pose home = utils::ik_forward_kinematics(scene, chain.low_links, start, PluckerTransform::identity(),
                                                   velor_utils::mem::mem_pool())
                          .end_link_pose();
    for (const Vec3& d : {Vec3{{0.05f, 0.0f, -0.05f}}, Vec3{{-0.1f, 0.05f, 0.0f}}, Vec3{{0.0f, -0.08f, -0.1f}}}) {
        const IkTarget target{1, home.rotation, home.translation + d};
        for (bool adaptive : {true, false}) {
            damped_least_squares::DlsParams params;
            params.adaptive_damping = adaptive;
            const IkResult dls = damped_least_squares::damped_least_squares_ik(
                context, start, PluckerTransform::identity(), target, params, velor_utils::mem::mem_pool());
            EXPECT_LE(dls.residual, 1e-3f) << "adaptive " << adaptive << " offset " << d[0] << " " << d[1];
        }
        const IkResult gn = gauss_newton::gauss_newton_ik(context, start, PluckerTransform::identity(), target,
                                                          gauss_newton::GaussNewtonParams{},
                                                          velor_utils::mem::mem_pool());
        EXPECT_LE(gn.residual, 1e-3f) << "offset " << d[0] << " " << d[1];
    }
}

}  // namespace
}  // namespace velorin_ik::testing
