/*
 * Checks the kinematic helpers that the solvers are built on: forward kinematics, the end-link
 * Jacobian, the limit clamp and the target error. The parameterized chain tests draw joint
 * positions from a fixed seed, then compare forward kinematics with the simulator's world and the
 * Jacobian with finite differences of that same forward kinematics. The planar-arm tests pin exact
 * values at zero and at the limits. The target-error table covers quaternion signs, a half turn
 * and the orientation flag.
 */
#include "velorin_ik/chain_kinematics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "arm_scenes.hpp"

namespace velorin_ik::testing {
namespace {

using velorin_hl::model::link_chain::LinkChainRef;
using velorin_hl::model::view::SceneTreeViewer;
using utils::compute_endlink_jacobian;
using utils::compute_target_error;
using utils::ik_forward_kinematics;

// One chain to test: without a start the chain builder chooses where it begins, and without an
// offset no end-effector offset is passed to it.
struct ChainCase {
    const char* name;
    std::string_view scene;
    const char* end;
    std::optional<std::string> start;
    std::optional<Pose> offset;
};

const ChainCase kChains[] = {
    {"planar_arm", kPlanarArm, "link3", std::nullopt, Pose{Quat::identity(), Vec3{{0.5f, 0.0f, 0.0f}}}},
    {"planar_from_link2", kPlanarArm, "link3", "link2", std::nullopt},
    {"spatial_merged_end", kSpatialChain, "s4", std::nullopt,
     Pose{Quat{0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)}, Vec3{{0.05f, -0.1f, 0.2f}}}},
    {"spatial_from_s2", kSpatialChain, "s4", "s2", std::nullopt},
};

class ChainKinematics : public ::testing::TestWithParam<ChainCase> {
protected:
    // The chain is built from the loaded model, so the model has to come first.
    void SetUp() override {
        model = std::make_unique<velorin_core::model::Model>(load_scene(GetParam().scene));
        chain = build_chain(*model, GetParam().end, GetParam().start, GetParam().offset);
    }
    ChainContext context() const {
        const SceneTreeViewer viewer = viewer_of(*model);
        return {viewer.low_scene(), viewer.apparent(), chain};
    }
    std::vector<float> random_positions(std::mt19937& rng) const {
        // The range stays inside the joint ranges of both scenes: the slide allows ±0.2 and j2
        // allows ±2.5. No sample therefore depends on clamping.
        std::uniform_real_distribution<float> angle(-0.2f, 0.2f);
        std::vector<float> all(model->get<velorin_core::model::LowPhyScene>().num_dof_pos);
        for (float& q : all) q = angle(rng);
        return all;
    }
    // Picks the chain's coordinates out of the world's whole vector, in the chain's own order,
    // which is the order the kinematics and the Jacobian columns use.
    std::vector<float> chain_positions(const std::vector<float>& all) const {
        std::vector<float> q;
        for (uint64_t i : chain.dof_pos_indices) q.push_back(all[i]);
        return q;
    }
    // The end effector of the chain's own kinematics at q.
    Pose end_effector(const utils::ChainFrames& frames, std::span<const float> q) const {
        auto fk = ik_forward_kinematics(context().scene, chain.low_links, q, frames.base,
                                        velor_utils::mem::mem_pool());
        return utils::compose(fk.end_link_pose(), frames.offset);
    }

    std::unique_ptr<velorin_core::model::Model> model;
    velorin_hl::model::link_chain::LinkChain chain;
};

void expect_same_rotation(const Quat& a, const Quat& b, float tolerance) {
    // q and −q are the same rotation, hence the absolute value. The dot product is the cosine of
    // half the angle between them, so a tolerance of 1e-5 admits a difference of about 0.009 rad
    // (θ²/8 = 1e-5).
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

// The chain's own kinematics from the chain's frames meet the world's link
// transforms: base frame, merge offsets and the end-effector offset agree.
TEST_P(ChainKinematics, ForwardKinematicsMeetsTheWorldsPose) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 5; ++trial) {
        const std::vector<float> all = random_positions(rng);
        const auto world = world_at(*model, all);
        const LinkChainRef ref(chain, viewer_of(*model));
        // The frames are rebuilt in each trial because a chain that starts at an inner link hangs
        // from a base that moves with the joints before it.
        const auto frames = utils::chain_frames(context(), ref.get_base_link_transform(world));
        const std::vector<float> q = chain_positions(all);
        const Pose mine = end_effector(frames, q);
        const Pose theirs = ref.get_end_effector_pose(world);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(mine.translation[i], theirs.translation[i], 1e-5f);
        expect_same_rotation(mine.rotation, theirs.rotation, 1e-5f);
    }
}

// Each Jacobian column is the derivative of the end-effector pose along that
// coordinate: central differences of position and of rotation.
TEST_P(ChainKinematics, JacobianEqualsFiniteDifferences) {
    std::mt19937 rng(11);
    // An identity base is enough here: the Jacobian and the differenced poses are expressed in the
    // same frame.
    const auto frames = utils::chain_frames(context(), PluckerTransform::identity());
    const size_t n = chain.dof_count();
    // With no coordinates the column loop would check nothing and the test would pass.
    ASSERT_GT(n, 0u);
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<float> q = chain_positions(random_positions(rng));
        auto fk = ik_forward_kinematics(context().scene, chain.low_links, q, frames.base,
                                        velor_utils::mem::mem_pool());
        const Vec3 p = utils::end_effector_point(fk.end_link_pose(), frames.offset);
        std::vector<float> jacobian(6 * n);
        compute_endlink_jacobian(*fk.axes, n, p, jacobian);
        // A rounding error of 6e-8 in a coordinate near 1 grows to about 3e-5 when divided by 2h =
        // 2e-3, still far below the 2e-3 tolerance. A much smaller h would let rounding dominate.
        constexpr float h = 1e-3f;
        for (size_t j = 0; j < n; ++j) {
            std::vector<float> plus = q, minus = q;
            plus[j] += h;
            minus[j] -= h;
            const Pose a = end_effector(frames, plus);
            const Pose b = end_effector(frames, minus);
            // Rotation rate: the rotation vector of a ⊗ b⁻¹ over 2h.
            const IkTarget towards_a{1, a.rotation, Vec3::zero()};
            const auto turn = compute_target_error(towards_a, Pose{b.rotation, Vec3::zero()}, Pose{});
            for (size_t r = 0; r < 3; ++r) {
                // The Jacobian is stored column by column, six floats each: rotation in rows 0 to
                // 2, position in rows 3 to 5. Column 1 thus starts at index 6 and its position
                // part at index 9.
                EXPECT_NEAR(jacobian[6 * j + r], turn[r] / (2 * h), 2e-3f) << "column " << j << " row " << r;
                const float dp = (a.translation[r] - b.translation[r]) / (2 * h);
                EXPECT_NEAR(jacobian[6 * j + 3 + r], dp, 2e-3f) << "column " << j << " row " << 3 + r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainKinematics, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.name); });

class PlanarArm : public ::testing::Test {
protected:
    // Declaration order matters: chain and scene are initialized from model, and scene is a
    // reference into it.
    velorin_core::model::Model model = load_scene(kPlanarArm);
    velorin_hl::model::link_chain::LinkChain chain = build_chain(model, "link3");
    const velorin_core::model::LowPhyScene& scene = model.get<velorin_core::model::LowPhyScene>();
};

// A hinge at exactly 0 (or −0) is the identity: the link transforms are the
// fixed local transforms, bit for bit.
TEST_F(PlanarArm, HingeAtZeroIsTheIdentity) {
    for (float zero : {0.0f, -0.0f}) {
        const std::vector<float> q{zero, zero, zero};
        auto fk = ik_forward_kinematics(scene, chain.low_links, q, PluckerTransform::identity(),
                                        velor_utils::mem::mem_pool());
        PluckerTransform expected = PluckerTransform::identity();
        for (size_t i = 0; i < chain.low_links.size(); ++i) {
            // Accumulates the fixed transforms outward from the base, each link's local transform
            // applied on top of its parent's, with no joint motion in between.
            expected = PluckerTransform::mul_transform(scene.links[chain.low_links[i]].local_transform, expected);
            for (size_t k = 0; k < 9; ++k) EXPECT_EQ((*fk.transforms)[i].rotation.data[k], expected.rotation.data[k]);
            for (size_t k = 0; k < 3; ++k) EXPECT_EQ((*fk.transforms)[i].position[k], expected.position[k]);
        }
    }
}

TEST_F(PlanarArm, LimitClampTouchesOnlyLimitedJoints) {
    // j2 is limited to [-2.5, 2.5]; j1 and j3 are free.
    std::vector<float> q{7.0f, 3.0f, -9.0f};
    utils::ik_limit_dof_pos(scene, chain.low_links, q);
    EXPECT_EQ(q, (std::vector<float>{7.0f, 2.5f, -9.0f}));
    // A value exactly on the bound has to come back unchanged.
    q = {0.0f, -2.5f, 0.0f};
    utils::ik_limit_dof_pos(scene, chain.low_links, q);
    EXPECT_EQ(q[1], -2.5f);
    // NaN must pass through the clamp. Turned into a bound, it would look like a valid joint
    // position and hide that the solve had failed.
    q = {0.0f, std::nanf(""), 0.0f};
    utils::ik_limit_dof_pos(scene, chain.low_links, q);
    EXPECT_TRUE(std::isnan(q[1]));
}

struct ErrorCase {
    const char* name;
    IkTarget target;
    Quat current;
    std::array<float, 3> rotational;  // expected, up to the sign where `either_sign`
    bool either_sign = false;
};

Quat about_z(float angle) { return {0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)}; }
Quat negated(const Quat& q) { return {-q.x, -q.y, -q.z, -q.w}; }

const float kPi = std::numbers::pi_v<float>;
const ErrorCase kErrors[] = {
    {"equal_orientation", {1, about_z(0.4f), {}}, about_z(0.4f), {0, 0, 0}},
    {"quarter_turn", {1, about_z(0.5f), {}}, Quat::identity(), {0, 0, 0.5f}},
    {"negated_target", {1, negated(about_z(0.5f)), {}}, Quat::identity(), {0, 0, 0.5f}},
    {"negated_current", {1, about_z(0.5f), {}}, negated(Quat::identity()), {0, 0, 0.5f}},
    {"half_turn", {1, Quat{1.0f, 0.0f, 0.0f, 0.0f}, {}}, Quat::identity(), {kPi, 0, 0}, true},
    {"no_orientation_flag", {0, about_z(2.0f), {}}, Quat::identity(), {0, 0, 0}},
    {"flag_two_is_no_orientation", {2, about_z(2.0f), {}}, Quat::identity(), {0, 0, 0}},
};

class TargetError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TargetError, RotationalRowsFirst) {
    const ErrorCase& c = GetParam();
    IkTarget target = c.target;
    target.position = Vec3{{1.0f, 2.0f, 3.0f}};
    // The current end effector: end link at (0.5, 0, 0) turned by `current`, offset 0.5 along its x.
    const Pose end{c.current, Vec3{{0.5f, 0.0f, 0.0f}}};
    const Pose offset{Quat::identity(), Vec3{{0.5f, 0.0f, 0.0f}}};
    const auto e = compute_target_error(target, end, offset);
    const float sign = c.either_sign && e[0] < 0 ? -1.0f : 1.0f;
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(e[i], sign * c.rotational[i], 1e-6f) << i;
    // These cases demand exact zeros, beyond the tolerance above, so that no rounding residue is
    // left in the rotational rows.
    if (std::string_view(c.name) == "equal_orientation" || !c.target.oriented()) {
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(e[i], 0.0f);
    }
    // With an identity rotation the tip is at (1, 0, 0), which leaves a position error of (0, 2,
    // 3). With about_z(0.4) it moves to about (0.961, 0.195, 0), so the offset has to turn with
    // the link.
    const Vec3 tip = end.translation + utils::rotate(c.current, offset.translation);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(e[3 + i], target.position[i] - tip[i], 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velorin_ik::testing
