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
#include <limits>
#include <vector>

#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/algorithm/rne.hpp"
#include "velorin_core/algorithm/world_frame_dynamics.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/write_every_mass_block.hpp"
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
                     pipeline::inertia_force::ComputeInertiaMatrixBiasForce, pipeline::inertia_force::WriteEveryMassBlock>();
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
// path must keep them bit for bit however the mass blocks reach it. A chain pressed
// into its joint limits has rows: its island factors the block the step writes for it.
TEST(LongChain, StatesAfterTwentyStepsAreTheRecordedOnes) {
    constexpr float kNoLimit = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        bool star;
        bool prescribed;  // explicit accelerations, which enter through M a
        uint64_t links;   // of the chain
        float limit;      // of every hinge of the chain
        uint64_t expected;
    };
    const Case cases[] = {{"chain", false, false, 200, kNoLimit, 0x1945f1fd7cb29ffe},
                          {"chain with prescribed accelerations", false, true, 200, kNoLimit, 0xb15c7cb8f96c88a9},
                          {"chain in its joint limits", false, false, 60, 0.04f, 0xf00fa63ed92a8245},
                          {"damped star with armature", true, false, 0, kNoLimit, 0xf5d447617fa8d5b4}};
    for (const Case& c : cases) {
        World world(c.star ? damped_star()
                           : velorin_fixtures::hinge_chain(c.links, velorin_core::model::Options{}, c.limit));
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
// hold the values the pass wrote in place, bit for bit, symmetric to the last entry, when
// it is written after the step's pass.
TEST(LongChain, MassMatrixOfAFourThousandLinkChainIsTheRecordedOne) {
    constexpr uint64_t kLinks = 4200;
    World world(velorin_fixtures::hinge_chain(kLinks, velorin_core::model::Options{}));
    auto& kinematics = world.kinematics();
    for (uint64_t d = 0; d < kLinks; ++d) kinematics.pos[d] = 0.05f * std::sin(0.7f * static_cast<float>(d));
    namespace pipeline = velorin_core::pipeline;
    world.run_stages<pipeline::forward::ForwardKinematic, pipeline::forward::ComputeDofWorldAxes,
                     pipeline::inertia_force::ComputeInertiaMatrixBiasForce, pipeline::inertia_force::WriteEveryMassBlock>();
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

// Ten balls and twelve hinges in turn (42 dofs, joints of one and of three columns), each
// joint with an armature.
Model balls_and_hinges() {
    LowPhySceneBuilder b(2);
    uint64_t parent = 0;
    for (int k = 0; k < 22; ++k) {
        const float f = static_cast<float>(k);
        const JointType type = k % 2 == 0 && k < 20 ? JointType::R3 : JointType::Hinge;
        LowLinkDesc desc = link(parent, type, pose(v3(0.1f, 0.02f * f, 0.0f), about(v3(0.3f, 1, 0.2f * f), 0.2f)),
                                body(0.2f + 0.01f * f, v3(0.05f, 0.01f, 0.0f), v3(0.002f, 0.003f, 0.001f)),
                                k % 3 == 0 ? v3(0, 1, 0) : v3(1, 0, 0));
        desc.armature = 0.02f;
        parent = b.add_link(desc);
    }
    return finish(std::move(b));
}

// A waiting block is written from the terms the pass kept: it must hold the entries the pass
// writes in place for a block that does not wait, bit for bit, whether the world's block is
// written or a reader that cannot write the world has it written into its own storage.
TEST(LongChain, WaitingBlocksHoldTheEntriesThePassWritesInPlace) {
    namespace pipeline = velorin_core::pipeline;
    namespace world_frame = velorin_core::algorithm::world_frame;
    using pipeline::inertia_force::InertiaMatrixBiasForce;
    struct Case {
        const char* name;
        Model (*model)();
    };
    const Case cases[] = {
        {"chain of 60 hinges", [] { return velorin_fixtures::hinge_chain(60, velorin_core::model::Options{}); }},
        {"damped star with armature", damped_star},
        {"balls and hinges with armature", balls_and_hinges}};
    for (const Case& c : cases) {
        World world(c.model());
        const auto& scene = world.model.get<velorin_core::model::LowPhyScene>();
        auto& kinematics = world.kinematics();
        for (uint64_t j = 0; j < scene.joints.size(); ++j) {
            const auto& joint = scene.joints[j];
            if (joint.type == JointType::Hinge) {
                kinematics.pos[joint.dof_pos_index] = 0.3f * std::sin(1.3f * static_cast<float>(j));
            }
        }
        for (uint64_t d = 0; d < kinematics.vel.size(); ++d) kinematics.vel[d] = std::cos(0.7f * static_cast<float>(d));
        ASSERT_TRUE(velorin_core::algorithm::articulated_body::block_waits(scene.articulations[0])) << c.name;
        world.run_stages<pipeline::forward::ForwardKinematic, pipeline::forward::ComputeDofWorldAxes,
                         pipeline::inertia_force::ComputeInertiaMatrixBiasForce>();
        auto& inertia = world.data.get_mut<InertiaMatrixBiasForce>();
        ASSERT_EQ(inertia.block_written, std::vector<uint8_t>{0}) << c.name;
        EXPECT_TRUE(inertia.inertia_matrix.empty()) << c.name << ": a block no reader asked for has no storage";

        // The pass writing every block in place, and the armatures on the diagonal.
        std::vector<world_frame::LinkCentroid> centroids;
        world_frame::link_centroids(world.model.get<velorin_core::model::LinkInertias>().values, centroids);
        std::vector<float> expected(scene.articulations.mass_matrix_size);
        std::vector<float> bias(inertia.bias_force.size());
        world_frame::smooth_dynamics(
            scene,
            {centroids, world.data.get<velorin_core::data::GlobalTransforms>().transforms,
             world.data.get<pipeline::forward::DofWorldAxes>().axes, kinematics.vel,
             world.data.get<velorin_core::data::DynamicsData>().external_forces,
             world.model.get<velorin_core::model::Options>().gravity},
            {expected, bias}, velor_utils::mem::mem_pool());
        const auto& armatures = world.model.get<velorin_core::model::JointArmatures>().values;
        const uint64_t n = scene.num_dof_vel;
        for (uint64_t j = 0; j < scene.joints.size(); ++j) {
            const auto& joint = scene.joints[j];
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                if (armatures[j] != 0.0f) expected[d * n + d] += armatures[j];
            }
        }
        EXPECT_EQ(inertia.bias_force, bias) << c.name;

        std::vector<float> scratch;
        const std::span<const float> read = pipeline::inertia_force::block_of(scene, inertia, 0, scratch);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin(), expected.end())) << c.name << ": read";
        pipeline::inertia_force::write_every_block(scene, inertia);
        EXPECT_EQ(inertia.block_written, std::vector<uint8_t>{1}) << c.name;
        EXPECT_EQ(inertia.inertia_matrix, expected) << c.name << ": written";
    }
}

// A step writes a long articulation's block only for an island that reads it: its rows
// factor it, or its free motion forms M a of explicit accelerations. A short one's the
// pass writes every step. Storage follows the readers: the world holds a long block only
// once one is read, and the island store holds a copy only for an island that factors it.
TEST(LongChain, AStepWritesALongBlockOnlyWhereItIsRead) {
    namespace pipeline = velorin_core::pipeline;
    constexpr float kNoLimit = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        uint64_t links;
        float limit;
        bool prescribed;
        uint8_t written;
        uint64_t world_floats;  // the world's block storage
        uint64_t store_floats;  // the island store's copy
    };
    const Case cases[] = {{"free chain", 200, kNoLimit, false, 0, 0, 0},
                          {"chain in its joint limits", 60, 0.04f, false, 1, 3600, 3600},
                          {"chain with prescribed accelerations", 200, kNoLimit, true, 1, 40000, 0},
                          {"short free chain", 30, kNoLimit, false, 1, 900, 900}};
    for (const Case& c : cases) {
        World world(velorin_fixtures::hinge_chain(c.links, velorin_core::model::Options{}, c.limit));
        auto& kinematics = world.kinematics();
        for (uint64_t d = 0; d < c.links; ++d) kinematics.pos[d] = 0.05f * std::sin(0.7f * static_cast<float>(d));
        if (c.prescribed) world.data.get_mut<velorin_core::data::DynamicsData>().dof_accelerations[3] = 0.5f;
        // A step's stages up to the assembly, which writes the blocks its islands read.
        auto workspace = world.run_stages<pipeline::forward::ForwardKinematic, pipeline::forward::ComputeDofWorldAxes,
                                          pipeline::inertia_force::ComputeInertiaMatrixBiasForce,
                                          pipeline::explicit_force::BuildExplicitForce, pipeline::union_::UnionStage,
                                          pipeline::implicit_damping_force::BuildImplicitDampingForce,
                                          pipeline::constraints::BuildConstraints>();
        const auto& inertia = world.data.get<pipeline::inertia_force::InertiaMatrixBiasForce>();
        EXPECT_EQ(inertia.block_written, std::vector<uint8_t>{c.written}) << c.name;
        EXPECT_EQ(inertia.inertia_matrix.capacity(), c.world_floats) << c.name;
        // The workspace comes from a pool that keeps its storage between worlds: its size is this step's.
        EXPECT_EQ(workspace->get<pipeline::constraints::ConstraintData>().system.mass_values.size(), c.store_floats)
            << c.name;
        world.step();
        EXPECT_EQ(inertia.block_written, std::vector<uint8_t>{c.written}) << c.name << ": stepped";
    }
}

// A free chain falling into its joint limits: its island has no rows while it swings, then
// gains one. The step on which it does must factor this step's block, not a stale or empty
// one: the block it writes equals the one the pass gives at the state it started from.
TEST(LongChain, AnIslandThatGainsARowMidRunFactorsThisStepsBlock) {
    namespace inertia_force = velorin_core::pipeline::inertia_force;
    namespace forward = velorin_core::pipeline::forward;
    constexpr uint64_t kLinks = 60;
    constexpr float kLimit = 0.05f;
    constexpr int kMaxSteps = 400;
    const auto chain = [] { return velorin_fixtures::hinge_chain(kLinks, velorin_core::model::Options{}, kLimit); };
    World world(chain());
    int free_steps = 0;
    bool gained_row = false;
    for (int s = 0; s < kMaxSteps && !gained_row; ++s) {
        const std::vector<float> pos = world.kinematics().pos;
        const std::vector<float> vel = world.kinematics().vel;
        world.step();
        const auto& inertia = world.data.get<inertia_force::InertiaMatrixBiasForce>();
        ASSERT_EQ(inertia.block_written.size(), 1u);
        if (inertia.block_written[0] == 0) {
            ++free_steps;
            continue;
        }
        gained_row = true;
        World reference(chain());
        reference.kinematics().pos = pos;
        reference.kinematics().vel = vel;
        reference.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes,
                             inertia_force::ComputeInertiaMatrixBiasForce>();
        auto& expected = reference.data.get_mut<inertia_force::InertiaMatrixBiasForce>();
        inertia_force::write_every_block(reference.model.get<velorin_core::model::LowPhyScene>(), expected);
        EXPECT_EQ(inertia.inertia_matrix, expected.inertia_matrix) << "step " << s;
    }
    ASSERT_TRUE(gained_row) << "the chain never reached its limits";
    EXPECT_GT(free_steps, 1) << "the chain must swing free before it reaches its limits";
    // The limit rows then hold the chain: its joints stay far short of the angles the same
    // chain without limits swings to over the same steps.
    const int steps = free_steps + 1 + 100;
    world.step(100);
    World unlimited(velorin_fixtures::hinge_chain(kLinks, velorin_core::model::Options{}));
    unlimited.step(steps);
    const auto largest = [](const std::vector<float>& pos) {
        float m = 0.0f;
        for (const float q : pos) m = std::isfinite(q) ? std::max(m, std::abs(q)) : std::numeric_limits<float>::infinity();
        return m;
    };
    EXPECT_LT(largest(world.kinematics().pos), 0.5f * largest(unlimited.kinematics().pos));
}

}  // namespace
}  // namespace velorin_test
