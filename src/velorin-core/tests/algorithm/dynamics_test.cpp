// Mass matrix, bias forces and inverse dynamics checked against each other:
// column i of the mass matrix is RNEA(q, q̇, e_i) − RNEA(q, q̇, 0), the bias is
// RNEA at zero acceleration, and the diagonal-only routine matches the full one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/algorithm/inertia_matrix_method/composite_rigidbody_algrithm.hpp"
#include "velorin_core/algorithm/inertia_matrix_method/diagonal.hpp"
#include "velorin_core/algorithm/rne.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;
using korvane_math::spatial::RigidBodyInertia;
using velorin_core::algorithm::inertia_matrix_method::compute_generalized_inertia_diagonal;
using velorin_core::algorithm::inertia_matrix_method::compute_generalized_inertia_matrix;
using velorin_core::algorithm::rne::inverse_dynamics;
using velorin_core::algorithm::rne::InverseDynamicsInput;
using velorin_core::algorithm::rne::InverseDynamicsOutput;
using velorin_core::data::DofKinematics;
using velorin_core::data::DynamicsData;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::InstanceState;
using velorin_core::data::LinkKinematics;
using velorin_core::data::LowDataBuilder;
using velorin_core::model::JointArmatures;
using velorin_core::model::LinkInertias;
using velorin_core::model::LowPhyScene;
using velorin_core::model::Options;
using velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce;
using velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce;

struct World {
    Model model;
    InstanceState state;
    velor_utils::mem::ObjectPools& pools = velor_utils::mem::mem_pool();
    velorin_core::data::PipelineData workspace;

    explicit World(Model m) : model(std::move(m)), state(LowDataBuilder::build(model)) {}
    const LowPhyScene& scene() const { return model.get<LowPhyScene>(); }
    const LinkInertias& inertias() const { return model.get<LinkInertias>(); }

    void kinematics() {
        velorin_core::algorithm::forward_kinematics::forward_kinematics(
            scene(), state.get_mut<LinkKinematics>(), state.get_mut<GlobalTransforms>(), state.get<DofKinematics>());
    }
    std::vector<float> rnea(const std::vector<float>& qdd, const Vec3& gravity) {
        std::vector<float> tau;
        std::vector<MotionVector> accelerations;
        std::vector<ForceVector> forces;
        InverseDynamicsOutput out{tau, accelerations, forces};
        inverse_dynamics(
            scene(), inertias(),
            InverseDynamicsInput{qdd, state.get<LinkKinematics>(), state.get<DynamicsData>().external_forces,
                                 MotionVector{Vec3::zero(), -gravity}},
            out);
        return tau;
    }
    std::vector<float> mass_matrix() {
        std::vector<float> h(scene().articulations.mass_matrix_size, 0.0f);
        compute_generalized_inertia_matrix(scene(), inertias(), {state.get<LinkKinematics>().local_transforms, h},
                                           pools);
        return h;
    }
    // Entry (r, c) of the whole-model matrix from the packed blocks (0 across articulations).
    static float entry(const LowPhyScene& scene, const std::vector<float>& packed, uint64_t r, uint64_t c) {
        for (const auto& a : scene.articulations) {
            const bool row_in = r >= a.dof_start && r < a.dof_start + a.dof_count;
            const bool col_in = c >= a.dof_start && c < a.dof_start + a.dof_count;
            if (row_in && col_in)
                return packed[a.mass_matrix_offset + (r - a.dof_start) * a.dof_count + (c - a.dof_start)];
        }
        return 0.0f;
    }
    // The stage's mass matrix against the link-frame reference, within `relative` of its largest entry.
    void expect_stage_mass_matrix_near_reference(float relative) {
        const std::vector<float>& stage = state.get<InertiaMatrixBiasForce>().inertia_matrix;
        const std::vector<float> h = mass_matrix();
        const float tolerance = relative * std::max(1.0f, *std::max_element(h.begin(), h.end()));
        for (uint64_t r = 0; r < scene().num_dof_vel; ++r) {
            for (uint64_t c = 0; c < scene().num_dof_vel; ++c) {
                EXPECT_NEAR(entry(scene(), stage, r, c), entry(scene(), h, r, c), tolerance) << r << ", " << c;
            }
        }
    }
    void run_stage() {
        const velorin_core::pipeline::RunContext context{model, state, workspace};
        ComputeInertiaMatrixBiasForce::run_with_mems(context, pools);
    }
};

World mixed_world() {
    World w(mixed_tree());
    set_mixed_state(w.state.get_mut<DofKinematics>());
    DynamicsData& dynamics = w.state.get_mut<DynamicsData>();
    dynamics.add_external_force(4, ForceVector{v3(0.3f, -0.2f, 0.1f), v3(1.0f, 0.5f, -2.0f)});
    dynamics.add_external_force(7, ForceVector{v3(0.0f, 0.4f, 0.0f), v3(-0.5f, 0.0f, 0.2f)});
    w.kinematics();
    return w;
}

TEST(MassMatrix, ColumnsAreInverseDynamicsDifferences) {
    World w = mixed_world();
    const std::vector<float> h = w.mass_matrix();
    const uint64_t n = w.scene().num_dof_vel;
    const Vec3 gravity = v3(0.0f, 0.0f, -9.81f);
    const std::vector<float> base = w.rnea(std::vector<float>(n, 0.0f), gravity);
    for (uint64_t i = 0; i < n; ++i) {
        std::vector<float> unit(n, 0.0f);
        unit[i] = 1.0f;
        const std::vector<float> tau = w.rnea(unit, gravity);
        for (uint64_t r = 0; r < n; ++r) {
            const float expected = tau[r] - base[r];
            EXPECT_NEAR(World::entry(w.scene(), h, r, i), expected, 2e-4f * std::max(1.0f, std::fabs(expected)))
                << "row " << r << " column " << i;
        }
    }
}

// Absent accelerations are zeros; a slice shorter than the dofs (an empty
// one included) is the range error, not read as zeros or past its end.
TEST(InverseDynamics, AccelerationSliceMustCoverEveryDof) {
    World w = mixed_world();
    const uint64_t n = w.scene().num_dof_vel;
    const Vec3 gravity = v3(0.0f, 0.0f, -9.81f);
    auto run = [&](std::optional<std::span<const float>> qdd) {
        std::vector<float> tau;
        std::vector<MotionVector> accelerations;
        std::vector<ForceVector> forces;
        InverseDynamicsOutput out{tau, accelerations, forces};
        inverse_dynamics(
            w.scene(), w.inertias(),
            InverseDynamicsInput{qdd, w.state.get<LinkKinematics>(), w.state.get<DynamicsData>().external_forces,
                                 MotionVector{Vec3::zero(), -gravity}},
            out);
        return tau;
    };
    EXPECT_EQ(run(std::nullopt), w.rnea(std::vector<float>(n, 0.0f), gravity));
    const std::vector<float> short_by_one(n - 1, 0.0f);
    for (const std::span<const float> qdd : {std::span<const float>(), std::span<const float>(short_by_one)}) {
        try {
            run(qdd);
            ADD_FAILURE() << qdd.size();
        } catch (const velor_utils::FatalError& e) {
            EXPECT_EQ(e.what(), "range end index " + std::to_string(n) + " out of range for slice of length " +
                                    std::to_string(qdd.size()));
        }
    }
}

TEST(MassMatrix, BlocksAreSymmetricAndBranchesUncoupled) {
    World w = mixed_world();
    const std::vector<float> h = w.mass_matrix();
    const auto& a = w.scene().articulations[0];
    for (uint64_t r = 0; r < a.dof_count; ++r) {
        for (uint64_t c = 0; c < a.dof_count; ++c) {
            EXPECT_EQ(h[r * a.dof_count + c], h[c * a.dof_count + r]) << r << "," << c;
        }
    }
    // Dofs 6, 7 (hinge and slide) and 8 to 10 (second ball) hang from the same body on different branches.
    for (uint64_t r : {6, 7}) {
        for (uint64_t c : {8, 9, 10}) EXPECT_EQ(h[r * a.dof_count + c], 0.0f);
    }
    // A mass matrix is positive definite: the diagonal is positive.
    for (uint64_t d = 0; d < w.scene().num_dof_vel; ++d) EXPECT_GT(World::entry(w.scene(), h, d, d), 0.0f);
}

TEST(MassMatrix, DiagonalAtAConfigurationMatchesFullMatrix) {
    World w = mixed_world();
    const std::vector<float> h = w.mass_matrix();
    std::vector<uint64_t> dofs;
    for (uint64_t d = 0; d < w.scene().num_dof_vel; ++d) dofs.push_back(d);
    dofs.push_back(7);  // requested twice
    std::vector<float> diagonal(dofs.size(), -1.0f);
    compute_generalized_inertia_diagonal(w.scene(), w.inertias(), {w.state.get<DofKinematics>().pos, dofs, diagonal},
                                         w.pools);
    for (size_t i = 0; i < dofs.size(); ++i) {
        EXPECT_EQ(diagonal[i], World::entry(w.scene(), h, dofs[i], dofs[i])) << "dof " << dofs[i];
    }
    EXPECT_EQ(diagonal.back(), diagonal[7]);

    std::vector<float> none;
    compute_generalized_inertia_diagonal(w.scene(), w.inertias(), {w.state.get<DofKinematics>().pos, {}, none},
                                         w.pools);
    std::vector<float> wrong(2);
    EXPECT_THROW(compute_generalized_inertia_diagonal(w.scene(), w.inertias(),
                                                      {w.state.get<DofKinematics>().pos, dofs, wrong}, w.pools),
                 velor_utils::FatalError);
}

TEST(MassMatrix, DiagonalIsContinuousAtZeroAngle) {
    World w = mixed_world();
    std::vector<float> pos = w.state.get<DofKinematics>().pos;
    const std::vector<uint64_t> dofs{11, 12};
    std::vector<float> at_zero(2), near_zero(2);
    pos[13] = 0.0f;
    compute_generalized_inertia_diagonal(w.scene(), w.inertias(), {pos, dofs, at_zero}, w.pools);
    pos[13] = 1e-6f;
    compute_generalized_inertia_diagonal(w.scene(), w.inertias(), {pos, dofs, near_zero}, w.pools);
    EXPECT_NEAR(at_zero[0], near_zero[0], 1e-5f);
    EXPECT_NEAR(at_zero[1], near_zero[1], 1e-5f);
}

TEST(BiasForce, StageMatchesInverseDynamicsAndAddsArmature) {
    World w = mixed_world();
    // A per-world armature table overrides the model's.
    JointArmatures own(std::vector<float>(w.scene().joints.size(), 0.0f));
    own.values[1] = 0.25f;  // the base ball: three diagonal entries
    own.values[5] = 0.5f;   // the virtual shoulder hinge
    w.state.insert(std::move(own));
    EXPECT_FALSE(w.state.contains<InertiaMatrixBiasForce>());
    w.run_stage();
    const InertiaMatrixBiasForce& out = w.state.get<InertiaMatrixBiasForce>();
    // The stage works in the world frame, the references link by link: the same
    // quantities up to float rounding.
    const std::vector<float> h = w.mass_matrix();
    const float h_tolerance = 1e-5f * std::max(1.0f, *std::max_element(h.begin(), h.end()));
    ASSERT_EQ(out.inertia_matrix.size(), h.size());
    for (uint64_t r = 0; r < w.scene().num_dof_vel; ++r) {
        for (uint64_t c = 0; c < w.scene().num_dof_vel; ++c) {
            float armature = 0.0f;
            if (r == c && r >= 3 && r <= 5) armature = 0.25f;
            if (r == c && r == 11) armature = 0.5f;
            EXPECT_NEAR(World::entry(w.scene(), out.inertia_matrix, r, c), World::entry(w.scene(), h, r, c) + armature,
                        h_tolerance)
                << r << ", " << c;
        }
    }
    const std::vector<float> expected = w.rnea(std::vector<float>(w.scene().num_dof_vel, 0.0f), v3(0, 0, -9.81f));
    ASSERT_EQ(out.bias_force.size(), expected.size());
    float largest = 1.0f;
    for (const float value : expected) largest = std::max(largest, std::fabs(value));
    for (size_t d = 0; d < expected.size(); ++d) EXPECT_NEAR(out.bias_force[d], expected[d], 1e-5f * largest) << d;
    // A second run overwrites in place and never counts armature twice.
    const float once = World::entry(w.scene(), out.inertia_matrix, 11, 11);
    w.run_stage();
    EXPECT_EQ(World::entry(w.scene(), w.state.get<InertiaMatrixBiasForce>().inertia_matrix, 11, 11), once);
}

// A single chain of hinges and slides fills each row left of the diagonal four entries at a
// time: nine dofs take two runs of four and one left over, in both triangles.
TEST(MassMatrix, SingleChainMatchesTheLinkFrameReference) {
    LowPhySceneBuilder b(2);
    uint64_t parent = 0;
    for (int i = 0; i < 9; ++i) {
        const float f = static_cast<float>(i);
        const JointType type = i == 4 ? JointType::Slide : JointType::Hinge;
        parent = b.add_link(link(parent, type, pose(v3(0.05f * f, 0.1f, 0.2f)),
                                 body(1.0f + 0.1f * f, v3(0.02f, 0.03f * f, 0.1f), v3(0.01f, 0.02f, 0.015f)),
                                 i % 3 == 0 ? v3(0, 0, 1) : (i % 3 == 1 ? v3(0, 1, 0) : v3(1, 0, 0))));
    }
    World w(finish(std::move(b)));
    DofKinematics& state = w.state.get_mut<DofKinematics>();
    for (uint64_t d = 0; d < 9; ++d) {
        state.pos[d] = 0.3f - 0.17f * static_cast<float>(d);
        state.vel[d] = 0.5f + 0.2f * static_cast<float>(d);
    }
    w.kinematics();
    w.run_stage();
    w.expect_stage_mass_matrix_near_reference(1e-5f);
}

// The stage works about each articulation's root, so an arm a kilometre from the world
// origin keeps to the resolution of its float32 world poses (6e-5 m there, on lever
// arms of 0.3 m: 3e-4 relative); about the world origin the m·|p|² terms cancel
// and entries come out wrong by more than half their size.
TEST(BiasForce, FarFromTheOriginKeepsItsPrecision) {
    LowPhySceneBuilder b(2);
    uint64_t parent = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec3 offset = i == 0 ? v3(1000.0f, -500.0f, 20.0f) : v3(0.0f, 0.0f, 0.3f);
        parent =
            b.add_link(link(parent, JointType::Hinge, pose(offset),
                            body(1.0f + 0.2f * static_cast<float>(i), v3(0.05f, 0.0f, 0.1f), v3(0.02f, 0.03f, 0.01f)),
                            i % 2 == 0 ? v3(0, 0, 1) : v3(0, 1, 0)));
    }
    World w(finish(std::move(b)));
    DofKinematics& state = w.state.get_mut<DofKinematics>();
    state.pos = {0.3f, -0.5f, 0.8f, 0.2f};
    state.vel = {1.0f, -2.0f, 0.5f, 3.0f};
    w.kinematics();
    w.run_stage();
    const InertiaMatrixBiasForce& out = w.state.get<InertiaMatrixBiasForce>();
    w.expect_stage_mass_matrix_near_reference(3e-4f);
    const std::vector<float> expected = w.rnea(std::vector<float>(4, 0.0f), v3(0, 0, -9.81f));
    float largest = 1.0f;
    for (const float value : expected) largest = std::max(largest, std::fabs(value));
    for (size_t d = 0; d < expected.size(); ++d) EXPECT_NEAR(out.bias_force[d], expected[d], 3e-4f * largest) << d;
}

// One link on a hinge about y with its centre of mass at x = l, at rest.
World pendulum(Options options, JointType type = JointType::Hinge, Vec3 axis = v3(0, 1, 0)) {
    LowPhySceneBuilder b(2);
    b.add_link(link(0, type, PluckerTransform::identity(), body(2.0f, v3(0.5f, 0, 0), v3(0.01f, 0.01f, 0.01f)), axis));
    World w(finish(std::move(b), options));
    w.kinematics();
    return w;
}

TEST(BiasForce, GravityTorqueAndOverrides) {
    {
        World w = pendulum({});
        w.run_stage();
        // Gravity turns the link about +y at m g l; the bias holding it is the opposite.
        EXPECT_NEAR(w.state.get<InertiaMatrixBiasForce>().bias_force[0], -2.0f * 9.81f * 0.5f, 1e-5f);
    }
    {
        // A body on a vertical slider needs +m g along the upward axis.
        World w = pendulum({}, JointType::Slide, v3(0, 0, 1));
        w.run_stage();
        EXPECT_NEAR(w.state.get<InertiaMatrixBiasForce>().bias_force[0], 2.0f * 9.81f, 1e-5f);
    }
    {
        World w = pendulum({});
        ASSERT_EQ(velorin_core::model::options::set_gravity_override(w.state, v3(0, 0, -1.62f)), std::nullopt);
        w.run_stage();
        EXPECT_NEAR(w.state.get<InertiaMatrixBiasForce>().bias_force[0], -2.0f * 1.62f * 0.5f, 1e-5f);
    }
    {
        Options disabled;
        disabled.disable_gravity = true;
        World w = pendulum(disabled);
        ASSERT_EQ(velorin_core::model::options::set_gravity_override(w.state, v3(0, 0, -1.62f)), std::nullopt);
        w.run_stage();
        EXPECT_EQ(w.state.get<InertiaMatrixBiasForce>().bias_force[0], 0.0f);
    }
    {
        // A world's own inertias, set between two steps, replace the model's in the next one.
        World w = pendulum({});
        w.run_stage();
        std::vector<RigidBodyInertia> heavier = w.inertias().values;
        heavier[1] = RigidBodyInertia::from_com(4.0f, v3(0.5f, 0, 0), korvane_math::SymMat3::diagonal(0.01f));
        w.state.insert(LinkInertias{heavier});
        w.run_stage();
        const InertiaMatrixBiasForce& out = w.state.get<InertiaMatrixBiasForce>();
        EXPECT_NEAR(out.bias_force[0], -4.0f * 9.81f * 0.5f, 1e-5f);
        EXPECT_NEAR(out.inertia_matrix[0], 0.01f + 4.0f * 0.25f, 1e-6f);
    }
}

TEST(BiasForce, ExternalForcesReachOnlyAncestorJoints) {
    World w(mixed_tree());
    set_mixed_state(w.state.get_mut<DofKinematics>());
    w.kinematics();
    const uint64_t n = w.scene().num_dof_vel;
    const std::vector<float> before = w.rnea(std::vector<float>(n, 0.0f), v3(0, 0, -9.81f));
    // Link 5 (the second ball) sits under link 2 (the base ball) and link 1 (virtual T3).
    w.state.get_mut<DynamicsData>().add_external_force(5, ForceVector{v3(0.2f, 0.1f, -0.3f), v3(1, 2, 3)});
    // Link 6 (the virtual shoulder) ignores its external force.
    w.state.get_mut<DynamicsData>().add_external_force(6, ForceVector{v3(5, 5, 5), v3(5, 5, 5)});
    const std::vector<float> after = w.rnea(std::vector<float>(n, 0.0f), v3(0, 0, -9.81f));
    for (uint64_t d = 0; d < n; ++d) {
        const bool ancestor = d <= 5 || (d >= 8 && d <= 10);
        if (ancestor) {
            EXPECT_NE(after[d], before[d]) << "dof " << d;
        } else {
            EXPECT_EQ(after[d], before[d]) << "dof " << d;
        }
    }
}

// The stage's bias forces take link forces as inverse dynamics does: a virtual link's
// force reaches no joint.
TEST(BiasForce, StageIgnoresTheForceOnAVirtualLink) {
    World w = mixed_world();
    w.run_stage();
    const std::vector<float> before = w.state.get<InertiaMatrixBiasForce>().bias_force;
    w.state.get_mut<DynamicsData>().add_external_force(6, ForceVector{v3(5, 5, 5), v3(5, 5, 5)});
    w.run_stage();
    EXPECT_EQ(w.state.get<InertiaMatrixBiasForce>().bias_force, before);
}

TEST(BiasForce, WorldOnlyModelIsEmpty) {
    World w(finish(LowPhySceneBuilder(2)));
    w.run_stage();
    EXPECT_TRUE(w.state.get<InertiaMatrixBiasForce>().inertia_matrix.empty());
    EXPECT_TRUE(w.state.get<InertiaMatrixBiasForce>().bias_force.empty());
}

}  // namespace
