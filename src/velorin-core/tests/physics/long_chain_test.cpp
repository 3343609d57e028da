// Long islands without rows, which solve their free motion by the
// articulated-body recursion: their accelerations must satisfy the equations of
// motion (inverse dynamics gives back zero joint forces) where a dense float32
// factor of the mass matrix is no longer positive definite, and joint damping
// and armatures must enter as the dense solve folds them.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/algorithm/rne.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_fixtures/hinge_chain.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using korvane_math::spatial::MotionVector;
using velorin_core::data::LinkKinematics;

// Generalized forces of inverse dynamics at the world's state for accelerations qdd, under gravity.
std::vector<float> inverse_dynamics(World& world, const std::vector<float>& qdd) {
    const auto& scene = world.model.get<velorin_core::model::LowPhyScene>();
    velorin_core::algorithm::forward_kinematics::forward_kinematics(
        scene, world.data.get_mut<LinkKinematics>(), world.data.get_mut<velorin_core::data::GlobalTransforms>(),
        world.data.get<velorin_core::data::DofKinematics>());
    std::vector<float> tau;
    std::vector<MotionVector> accelerations;
    std::vector<korvane_math::spatial::ForceVector> forces;
    velorin_core::algorithm::rne::InverseDynamicsOutput out{tau, accelerations, forces};
    velorin_core::algorithm::rne::inverse_dynamics(
        scene, world.model.get<velorin_core::model::LinkInertias>(),
        {qdd, world.data.get<LinkKinematics>(), world.data.get<velorin_core::data::DynamicsData>().external_forces,
         MotionVector{Vec3::zero(), v3(0, 0, kGravity)}},
        out);
    return tau;
}

// Under every solver type: long islands without rows take the same path.
class LongChainUnder : public ::testing::TestWithParam<uint8_t> {};

TEST_P(LongChainUnder, TwoThousandLinksAccelerateAsTheirEquationsOfMotionSay) {
    constexpr uint64_t kLinks = 2000;
    velorin_core::model::Options options;
    options.solver_type = GetParam();
    World world(velorin_fixtures::hinge_chain(kLinks, options));
    auto& kinematics = world.kinematics();
    for (uint64_t i = 0; i < kLinks; ++i) {
        kinematics.pos[i] = 0.02f * std::sin(0.01f * static_cast<float>(i));
        kinematics.vel[i] = 0.1f * std::cos(0.03f * static_cast<float>(i));
    }
    World before(velorin_fixtures::hinge_chain(kLinks, options));
    before.kinematics().pos = kinematics.pos;
    before.kinematics().vel = kinematics.vel;
    world.step();
    const std::vector<float> acc = kinematics.acc;
    ASSERT_TRUE(std::any_of(acc.begin(), acc.end(), [](float a) { return a != 0.0f; })) << "the chain did not move";

    const std::vector<float> bias = inverse_dynamics(before, std::vector<float>(kLinks, 0.0f));
    const std::vector<float> residual = inverse_dynamics(before, acc);
    float scale = 0.0f;
    for (const float f : bias) scale = std::max(scale, std::fabs(f));
    for (uint64_t i = 0; i < kLinks; ++i) EXPECT_NEAR(residual[i], 0.0f, 1e-3f * scale) << "joint " << i;
}

// PGS, PVSOR, PSOR, Newton.
INSTANTIATE_TEST_SUITE_P(SolverTypes, LongChainUnder, ::testing::Values(0, 1, 2, 3));

// A base hinge carrying 40 hinged arms: shallow, so the float64 dense solve is a sound reference.
Model damped_star() {
    LowPhySceneBuilder b(2);
    auto arm = [](uint64_t parent, const Vec3& at, const Vec3& axis) {
        LowLinkDesc desc = link(parent, JointType::Hinge, pose(at, about(axis + v3(0.1f, 0, 0), 0.3f)),
                                body(0.3f, v3(0.1f, 0.02f, 0), v3(0.002f, 0.003f, 0.004f)), axis);
        desc.mode = velorin_core::model::scene_builder::SpringMode::Acceleration;
        desc.damping = 20.0f;
        desc.armature = 0.01f;
        return desc;
    };
    const uint64_t base = b.add_link(arm(0, v3(0, 0, 1), v3(0, 0, 1)));
    for (int k = 0; k < 40; ++k) {
        const float angle = 0.157f * static_cast<float>(k);
        b.add_link(arm(base, v3(0.3f * std::cos(angle), 0.3f * std::sin(angle), 0.05f),
                       v3(-std::sin(angle), std::cos(angle), 0)));
    }
    return finish(std::move(b));
}

TEST(LongChain, JointDampingAndArmatureEnterAsTheDenseSolveFoldsThem) {
    World world(damped_star());
    auto& kinematics = world.kinematics();
    const uint64_t n = kinematics.vel.size();
    for (uint64_t d = 0; d < n; ++d) {
        kinematics.pos[d] = 0.4f * std::sin(1.3f * static_cast<float>(d));
        kinematics.vel[d] = std::cos(0.7f * static_cast<float>(d));
    }
    namespace pipeline = velorin_core::pipeline;
    world.run_stages<pipeline::forward::ForwardKinematic, pipeline::forward::ComputeDofWorldAxes,
                     pipeline::inertia_force::ComputeInertiaMatrixBiasForce>();
    const auto& stage = world.data.get<pipeline::inertia_force::InertiaMatrixBiasForce>();
    const auto& damping = world.model.get<velorin_core::model::LowPhyScene>().dof_acc_dampings;
    const float h = world.model.get<velorin_core::model::Options>().timestep;
    // v' = v + h (M + h K)⁻¹ (−c − K v), K = rate · M_dd (armature in M).
    Eigen::MatrixXd m(n, n);
    Eigen::VectorXd rhs(n);
    for (uint64_t r = 0; r < n; ++r) {
        for (uint64_t c = 0; c < n; ++c) m(r, c) = stage.inertia_matrix[r * n + c];
    }
    for (uint64_t d = 0; d < n; ++d) {
        const double k = static_cast<double>(damping[d]) * m(d, d);
        rhs(d) = -stage.bias_force[d] - k * kinematics.vel[d];
        m(d, d) += h * k;
    }
    const Eigen::VectorXd acc = m.ldlt().solve(rhs);
    std::vector<double> expected(n);
    for (uint64_t d = 0; d < n; ++d) expected[d] = kinematics.vel[d] + h * acc(d);

    world.step();
    for (uint64_t d = 0; d < n; ++d) {
        EXPECT_NEAR(kinematics.vel[d], expected[d], 2e-5 * (1.0 + std::fabs(expected[d]))) << "dof " << d;
    }
}

// FNV-1a over the bits of the positions and velocities.
uint64_t state_hash(World& world) {
    uint64_t hash = 14695981039346656037ull;
    const auto& kinematics = world.kinematics();
    for (const std::vector<float>* values : {&kinematics.pos, &kinematics.vel}) {
        for (const float v : *values) {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
        }
    }
    return hash;
}

// The states reached by the recursion's inputs as they were first laid out: the
// path must keep them bit for bit however the mass blocks reach it.
TEST(LongChain, StatesAfterTwentyStepsAreTheRecordedOnes) {
    struct Case {
        const char* name;
        bool star;
        bool prescribed;  // explicit accelerations, which enter through M a
        uint64_t expected;
    };
    const Case cases[] = {{"chain", false, false, 0x1945f1fd7cb29ffe},
                          {"chain with prescribed accelerations", false, true, 0xb15c7cb8f96c88a9},
                          {"damped star with armature", true, false, 0xf5d447617fa8d5b4}};
    for (const Case& c : cases) {
        World world(c.star ? damped_star() : velorin_fixtures::hinge_chain(200, velorin_core::model::Options{}));
        auto& kinematics = world.kinematics();
        const uint64_t n = kinematics.vel.size();
        for (uint64_t d = 0; d < n; ++d) {
            kinematics.pos[d] = 0.05f * std::sin(0.7f * static_cast<float>(d));
            kinematics.vel[d] = 0.2f * std::cos(0.3f * static_cast<float>(d));
        }
        for (int s = 0; s < 20; ++s) {
            if (c.prescribed) {
                auto& accelerations = world.data.get_mut<velorin_core::data::DynamicsData>().dof_accelerations;
                for (uint64_t d = 0; d < n; ++d) accelerations[d] = 0.5f * std::sin(static_cast<float>(d + s));
            }
            world.step();
        }
        EXPECT_EQ(state_hash(world), c.expected) << c.name;
    }
}

// Beyond some thousands of dofs a chain's block is written row by row and mirrored: it must
// hold the values the pass wrote in place, bit for bit, symmetric to the last entry.
TEST(LongChain, MassMatrixOfAFourThousandLinkChainIsTheRecordedOne) {
    constexpr uint64_t kLinks = 4200;
    World world(velorin_fixtures::hinge_chain(kLinks, velorin_core::model::Options{}));
    auto& kinematics = world.kinematics();
    for (uint64_t d = 0; d < kLinks; ++d) kinematics.pos[d] = 0.05f * std::sin(0.7f * static_cast<float>(d));
    namespace pipeline = velorin_core::pipeline;
    world.run_stages<pipeline::forward::ForwardKinematic, pipeline::forward::ComputeDofWorldAxes,
                     pipeline::inertia_force::ComputeInertiaMatrixBiasForce>();
    const std::vector<float>& block = world.data.get<pipeline::inertia_force::InertiaMatrixBiasForce>().inertia_matrix;
    ASSERT_EQ(block.size(), kLinks * kLinks);
    uint64_t asymmetric = 0;
    for (uint64_t r = 0; r < kLinks; ++r) {
        for (uint64_t c = r + 1; c < kLinks; ++c) asymmetric += block[r * kLinks + c] != block[c * kLinks + r];
    }
    EXPECT_EQ(asymmetric, 0u);
    uint64_t hash = 14695981039346656037ull;
    for (const float v : block) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    EXPECT_EQ(hash, 0xea5d6eb0f845e78bull);
}

}  // namespace
}  // namespace velorin_test
