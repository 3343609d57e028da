/*
 * Checks the operational-space controller from its helpers upward: gain setup and small matrix
 * routines first, then whole solves on small arms. The solve tests load a scene, usually step it
 * once so that the world holds a mass matrix and bias forces, build a link chain, and hand a
 * LinkChainRef with a target pose and a posture to the solver. Expected torques are built from
 * what chain_dynamics reads out of the same world, so these tests judge the control law and not
 * the simulator's dynamics. Most solves run both coupled and uncoupled, because the two modes
 * invert the task-space matrix differently.
 */
#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <Eigen/Geometry>

#include <cmath>
#include <fstream>
#include <iterator>

#include "arm_scenes.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_osc/chain_dynamics.hpp"
#include "velorin_osc/solver.hpp"
#include "velorin_osc/utils.hpp"

namespace velorin_osc::testing {
namespace {

using korvane_math::Mat3;
using korvane_math::Vec3;
using solver::OscConfig;
using solver::OscSolver;
using velorin_hl::model::link_chain::LinkChainRef;
using velorin_ik::testing::build_chain;
using velorin_ik::testing::load_scene;
using velorin_ik::testing::viewer_of;

// The config lists position gains before orientation gains, while the solver stores orientation
// first, so configured gain 0 lands in slot 3. With a ratio of 0.5, 2·ratio·√kp reduces to √kp:
// the stored gain 4 gives a damping gain of 2.
TEST(OscSolverGains, TaskOrderAndDampingFromTheRatio) {
    const OscSolver solver = OscSolver::create(OscConfig{{1, 2, 3, 4, 5, 6}, 0.5f, 10.0f, true, true});
    EXPECT_EQ(solver.kp, (std::array<float, 6>{4, 5, 6, 1, 2, 3}));
    const std::array<float, 6> kd{2.0f, std::sqrt(5.0f), std::sqrt(6.0f), 1.0f, std::sqrt(2.0f), std::sqrt(3.0f)};
    for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(solver.kd[i], kd[i]) << i;
    // Nothing is validated: a negative gain gives a NaN damping gain.
    EXPECT_TRUE(std::isnan(OscSolver::create(OscConfig{{-1, 1, 1, 1, 1, 1}, 1.0f, 1.0f, true, true}).kd[3]));
}

TEST(OscUtils, OrientationErrorOfATurnAboutZ) {
    const float angle = 0.3f;
    const Eigen::Matrix3f target = Eigen::AngleAxisf(angle, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    // The target comes first: the error points along the axis that turns the current orientation
    // towards it, so swapping the arguments flips the sign.
    const Eigen::Vector3f e = utils::orientation_error(target, Eigen::Matrix3f::Identity());
    EXPECT_NEAR(e[0], 0.0f, 1e-7f);
    EXPECT_NEAR(e[1], 0.0f, 1e-7f);
    // The error's length is the sine of the angle, not the angle: sin 0.3 ≈ 0.2955, and the
    // tolerance is tight enough to tell the two apart.
    EXPECT_NEAR(e[2], std::sin(angle), 1e-6f);
    EXPECT_EQ(utils::orientation_error(target, target), Eigen::Vector3f::Zero());
}

// Values at or below size·ε·largest invert to 0 instead of a huge number or infinity. For the 3×3
// case the cut is 3·1.19e-7·2 ≈ 7.2e-7, so 1e-7 falls under it although its plain inverse, 1e7, is
// an ordinary float.
TEST(OscUtils, PseudoInversesCutRelativeToTheLargestValue) {
    Eigen::Matrix3f m = Eigen::Vector3f(2.0f, 1e-7f, 0.0f).asDiagonal();
    const Eigen::Matrix3f inverse = utils::pseudo_inverse_3x3(m);
    EXPECT_NEAR(inverse(0, 0), 0.5f, 1e-7f);
    EXPECT_EQ(inverse(1, 1), 0.0f);  // 1e-7 < 3·ε·2
    EXPECT_EQ(inverse(2, 2), 0.0f);
    utils::Mat6f six = utils::Mat6f::Zero();
    six.diagonal() << 4.0f, 1e-5f, 2e-6f, 0.0f, 1.0f, 2.0f;
    const utils::Mat6f six_inverse = utils::pseudo_inverse_6x6(six);
    // The tolerance of 10 is relative to an inverse of 1e5, so it allows one part in ten thousand.
    EXPECT_NEAR(six_inverse(1, 1), 1e5f, 1e1f);  // 1e-5 > 6·ε·4 ≈ 2.9e-6
    EXPECT_EQ(six_inverse(2, 2), 0.0f);          // 2e-6 below it
    EXPECT_EQ(six_inverse(3, 3), 0.0f);
}

TEST(OscUtils, SingularMassMatrixIsRefused) {
    Eigen::MatrixXf mass = Eigen::MatrixXf::Identity(2, 2);
    mass(1, 1) = 0.0f;
    const utils::Jacobian j = utils::Jacobian::Ones(6, 2);
    const auto coupled = utils::opspace_matrices_coupled(mass, j);
    ASSERT_FALSE(coupled);
    EXPECT_EQ(coupled.error(), "Mass matrix should be invertible");
    // Both modes need M⁻¹ before they differ, so both have to refuse the same matrix.
    EXPECT_FALSE(utils::opspace_matrices_uncoupled(mass, j));
    // Tiny but not exactly singular is inverted.
    mass(1, 1) = 1e-30f;
    // The inverted entry, 1e30, still fits a float, whose largest value is about 3.4e38.
    EXPECT_TRUE(utils::opspace_matrices_coupled(mass, j));
}

// One stepped world whose velocities are then set (the stored mass matrix
// and bias forces stay those of the step).
struct SteppedWorld {
    // Passing no velocities leaves the world at rest. The list must not be longer than the dof
    // count, since its size alone bounds the writes into vel.
    SteppedWorld(std::string_view mjcf, std::vector<float> velocities = {})
        : model(load_scene(mjcf)), world(velorin_ik::testing::world_at(model, {})) {
        velorin::simulator::step(model, world);
        auto& vel = world.get_mut<velorin_core::data::DofKinematics>().vel;
        // The step itself may have set the arm moving, so every dof is zeroed before the requested
        // values go in; dofs beyond the list stay at rest.
        std::fill(vel.begin(), vel.end(), 0.0f);
        for (size_t i = 0; i < velocities.size(); ++i) vel[i] = velocities[i];
    }
    // Members are initialised in declaration order, and world is built from model, so model has to
    // stay declared first.
    velorin_core::model::Model model;
    velorin_core::data::InstanceState world;
};

Mat3 rotation_of(const korvane_math::Quat& q) { return q.rotation_matrix(); }

// At rest, aimed at its own pose with its own positions as the posture, the
// controller asks for exactly the bias forces, coupled or not.
TEST(OscSolve, AtItsOwnPoseTheTorquesAreTheBiasForces) {
    const std::string arm = [] {
        std::ifstream file(std::string(VELORIN_MODELS_DIR) + "/arm7.xml");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    SteppedWorld scene(arm);
    const auto chain = build_chain(scene.model, "link6");
    const LinkChainRef ref(chain, viewer_of(scene.model));
    std::vector<float> bias(chain.dof_count());
    chain_dynamics::chain_bias_force(ref, scene.world, bias);
    const auto pose = ref.get_end_effector_pose(scene.world);
    // Using the current positions as the posture makes the posture error zero; with zero velocity
    // the damping terms vanish too, which leaves only the bias forces.
    const std::vector<float> q = ref.get_joint_pos(scene.world);
    for (bool uncoupled : {true, false}) {
        const OscSolver solver = OscSolver::create(OscConfig{{150, 150, 150, 150, 150, 150}, 1.0f, 10.0f, true,
                                                              uncoupled});
        auto result = solver.solve(ref, pose.translation, rotation_of(pose.rotation), q, scene.world);
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->torques.size(), 7u);
        // The relative part suits joints that carry a large gravity load, and the small absolute
        // part keeps the bound usable where the bias is close to 0.
        for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(result->torques[i], bias[i], 1e-3f * std::fabs(bias[i]) + 1e-5f);
        EXPECT_NEAR(result->pos_error, 0.0f, 1e-6f);
        EXPECT_NEAR(result->ori_error, 0.0f, 1e-6f);
    }
}

// The posture task lives in the nullspace: two posture targets change the
// torques by Δ with J M⁻¹ Δ = 0 (no end-effector acceleration), and with
// nullspace_kp = 0 the posture target has no effect at all.
TEST(OscSolve, PostureTorquesLeaveTheTaskAlone) {
    std::ifstream file(std::string(VELORIN_MODELS_DIR) + "/arm7.xml");
    const std::string arm(std::istreambuf_iterator<char>(file), {});
    auto model = load_scene(arm);
    auto world = velorin_ik::testing::world_at(model, {0.3f, -0.5f, 0.4f, 0.8f, -0.2f, 0.6f, 0.1f});
    velorin::simulator::step(model, world);
    const auto chain = build_chain(model, "link6");
    const LinkChainRef ref(chain, viewer_of(model));
    const auto pose = ref.get_end_effector_pose(world);
    // The offset makes the task ask for a real force. That force is the same in both solves below,
    // so it cancels in their difference.
    const Vec3 target = pose.translation + Vec3{{0.05f, 0.0f, -0.02f}};
    const std::vector<float> a(7, 0.0f), b{0.5f, -0.3f, 0.2f, 0.1f, 0.4f, -0.6f, 0.3f};
    Eigen::MatrixXf mass(7, 7);
    // The matrix is symmetric, so it does not matter that Eigen stores mass by columns.
    chain_dynamics::chain_mass_matrix(ref, world, std::span<float>(mass.data(), 49));
    const auto columns = ref.get_end_effector_jac(world);
    // The map reads six consecutive values as one dof's column and does not copy them, so columns
    // has to stay alive while j is used.
    const Eigen::Map<const Eigen::Matrix<float, 6, 7>> j(columns.values.data());
    // Uncoupling splits only the task force into two halves. The nullspace projector works with
    // the full 6×6 matrix in both modes, so the same property must hold in each.
    for (bool uncoupled : {true, false}) {
        const OscSolver solver = OscSolver::create(OscConfig{{100, 100, 100, 50, 50, 50}, 1.0f, 10.0f, true, uncoupled});
        auto ta = solver.solve(ref, target, rotation_of(pose.rotation), a, world);
        auto tb = solver.solve(ref, target, rotation_of(pose.rotation), b, world);
        ASSERT_TRUE(ta && tb);
        const Eigen::VectorXf delta = Eigen::Map<const Eigen::VectorXf>(tb->torques.data(), 7) -
                                      Eigen::Map<const Eigen::VectorXf>(ta->torques.data(), 7);
        // The acceleration bound scales with delta, so delta must stand well clear of rounding
        // noise; this also shows that the posture target has an effect.
        ASSERT_GT(delta.norm(), 1e-2f);
        const Eigen::Matrix<float, 6, 1> acceleration = j * mass.ldlt().solve(delta);
        EXPECT_LT(acceleration.norm(), 1e-3f * delta.norm()) << (uncoupled ? "uncoupled" : "coupled");
        const OscSolver stiffless = OscSolver::create(OscConfig{{100, 100, 100, 50, 50, 50}, 1.0f, 0.0f, true, uncoupled});
        // A gain of 0 cancels the posture error before it reaches the torques, which is why exact
        // equality is expected instead of a tolerance.
        EXPECT_EQ(stiffless.solve(ref, target, rotation_of(pose.rotation), a, world)->torques,
                  stiffless.solve(ref, target, rotation_of(pose.rotation), b, world)->torques);
    }
}

// A chain of a 45-hinge articulation, which the step leaves with its block unwritten (it has no
// rows): the chain reads the entries the block holds once written, bit for bit.
TEST(OscSolve, AChainOfALongArticulationReadsItsWaitingBlock) {
    constexpr int kLinks = 45;
    std::string mjcf = "<mujoco><worldbody>";
    for (int i = 0; i < kLinks; ++i) {
        // The body tag is left open here and closed in the loop after this one, so each body
        // becomes the child of the one before it and all 45 hinges form one serial articulation.
        mjcf += "<body name=\"b" + std::to_string(i) + "\" pos=\"0.1 0 0\"><joint type=\"hinge\" axis=\"" +
                (i % 2 == 0 ? "0 1 0" : "0 0 1") +
                "\"/><inertial pos=\"0.05 0 0\" mass=\"0.1\" diaginertia=\"0.001 0.001 0.001\"/>";
    }
    for (int i = 0; i < kLinks; ++i) mjcf += "</body>";
    mjcf += "</worldbody></mujoco>";
    SteppedWorld scene(mjcf);
    using velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce;
    // One articulation gives one flag, and 0 means its block is still unwritten. The test proves
    // nothing without this state, so it is asserted first.
    ASSERT_EQ(scene.world.get<InertiaMatrixBiasForce>().block_written, std::vector<uint8_t>{0});
    const auto chain = build_chain(scene.model, "b6", "b2");
    const LinkChainRef ref(chain, viewer_of(scene.model));
    const auto& dofs = chain.dof_vel_indices;
    const size_t n = dofs.size();
    ASSERT_GT(n, 1u);
    std::vector<float> mass(n * n);
    chain_dynamics::chain_mass_matrix(ref, scene.world, mass);

    // The block is written in a copy, after mass was read from scene.world, so the chain's read
    // cannot have profited from it.
    velorin_core::data::InstanceState written = scene.world;
    auto& inertia = written.get_mut<InertiaMatrixBiasForce>();
    velorin_core::pipeline::inertia_force::write_every_block(scene.model.get<velorin_core::model::LowPhyScene>(),
                                                             inertia);
    for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
            // The full matrix is 45 wide and indexed by world dof, the chain's matrix by position
            // in the chain: dofs 3 and 4 meet at entry 3·45 + 4 = 139.
            EXPECT_EQ(mass[r * n + c], inertia.inertia_matrix[dofs[r] * kLinks + dofs[c]]) << r << ", " << c;
        }
    }
}

// One hinge about z with the end effector r along x: J = (0, 0, 1, 0, r, 0),
// the chain's inertia m. A target δ along y, at rest: uncoupled τ = m·kp·δ/r
// (Λ_pos = diag(0, m/r², 0)), coupled τ = m·r·kp·δ/(1 + r²) (Λ = pinv(J m⁻¹ Jᵀ));
// turning at ω with the target at the tip: τ = −m(kd_ωz + kd_y)·ω. N = 0 always.
TEST(OscSolve, OneHingeAgainstAHandComputation) {
    constexpr float r = 0.8f;
    constexpr float delta = 0.01f;
    constexpr float omega = 0.5f;
    // The run at rest isolates the stiffness term, and the turning run isolates the damping term.
    for (float velocity : {0.0f, omega}) {
        SteppedWorld scene(velorin_ik::testing::kPlanarArm, {velocity});
        const auto chain = build_chain(scene.model, "link1", std::nullopt,
                                       velorin_hl::model::view::Pose{korvane_math::Quat::identity(), Vec3{{r, 0, 0}}});
        const LinkChainRef ref(chain, viewer_of(scene.model));
        float m = 0.0f;
        chain_dynamics::chain_mass_matrix(ref, scene.world, std::span<float>(&m, 1));
        float h = 0.0f;
        chain_dynamics::chain_bias_force(ref, scene.world, std::span<float>(&h, 1));
        ASSERT_NEAR(h, 0.0f, 1e-6f);  // a z hinge under z gravity, the rest of the arm at rest
        const auto pose = ref.get_end_effector_pose(scene.world);
        ASSERT_NEAR(pose.translation[0], r, 1e-5f);
        // At rest the target lies δ off the tip; when turning it sits on the tip, so the position
        // error is zero and only damping acts.
        const Vec3 target = velocity == 0.0f ? Vec3{{r, delta, 0}} : Vec3{{r, 0, 0}};
        const std::vector<float> posture = ref.get_joint_pos(scene.world);
        const std::array<float, 6> kp{40, 30, 20, 5, 6, 7};  // position, then orientation
        for (bool uncoupled : {true, false}) {
            const OscSolver solver = OscSolver::create(OscConfig{kp, 1.0f, 10.0f, true, uncoupled});
            auto result = solver.solve(ref, target, Mat3::identity(), posture, scene.world);
            ASSERT_TRUE(result) << result.error();
            float expected = 0.0f;
            if (velocity == 0.0f) {
                // kp[1] is the y position gain, 30. With r = 0.8 and δ = 0.01 this gives 0.375·m
                // uncoupled and 0.24·m/1.64 ≈ 0.146·m coupled, where the demand for no turning
                // holds the hinge back.
                expected = uncoupled ? m * kp[1] * delta / r : m * r * kp[1] * delta / (1 + r * r);
            } else if (uncoupled) {
                // In the solver's order, kd[2] belongs to the rotation about z and kd[4] to the
                // motion along y. Each half claims the one hinge for itself, so their torques add
                // up instead of being shared.
                expected = -m * (solver.kd[2] + solver.kd[4]) * velocity;
            } else {
                // a = −kd ∘ (0, 0, ω, 0, rω, 0); Jᵀ Λ a = m (ω kd_ωz + r² ω kd_y)·(−1)/(1 + r²).
                expected = -m * (solver.kd[2] + r * r * solver.kd[4]) * velocity / (1 + r * r);
            }
            EXPECT_NEAR(result->torques[0], expected, 1e-4f * std::fabs(expected) + 1e-6f)
                << (uncoupled ? "uncoupled" : "coupled") << " at " << velocity;
        }
    }
}

// Without orientation control a turned target changes nothing: the torques
// stay the bias forces and the orientation error reads 0.
TEST(OscSolve, WithoutOrientationControlOnlyPositionCounts) {
    SteppedWorld scene(velorin_ik::testing::kPlanarArm);
    const auto chain = build_chain(scene.model, "link3");
    const LinkChainRef ref(chain, viewer_of(scene.model));
    const auto pose = ref.get_end_effector_pose(scene.world);
    const Mat3 turned = korvane_math::axis_angle_matrix(Vec3{{0, 0, 1}}, 0.4f);
    const std::vector<float> q = ref.get_joint_pos(scene.world);
    std::vector<float> bias(3);
    chain_dynamics::chain_bias_force(ref, scene.world, bias);
    // The fourth config field switches orientation control, and it is the only difference from the
    // solver called on below.
    const OscSolver off = OscSolver::create(OscConfig{{150, 150, 150, 150, 150, 150}, 1.0f, 10.0f, false, true});
    auto result = off.solve(ref, pose.translation, turned, q, scene.world);
    ASSERT_TRUE(result);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(result->torques[i], bias[i], 1e-5f);
    EXPECT_EQ(result->ori_error, 0.0f);
    // The same solve with orientation control on is the counter-check: it shows that the turned
    // target does change the error and the last hinge's torque when it counts.
    const OscSolver on = OscSolver::create(OscConfig{{150, 150, 150, 150, 150, 150}, 1.0f, 10.0f, true, true});
    auto controlled = on.solve(ref, pose.translation, turned, q, scene.world);
    ASSERT_TRUE(controlled);
    EXPECT_NEAR(controlled->ori_error, std::sin(0.4f), 1e-5f);
    EXPECT_GT(std::fabs(controlled->torques[2] - bias[2]), 1e-3f);
}

TEST(OscSolve, AxisAngleZeroIsTheIdentityAndLengthsAreChecked) {
    SteppedWorld scene(velorin_ik::testing::kPlanarArm);
    const auto chain = build_chain(scene.model, "link3");
    const LinkChainRef ref(chain, viewer_of(scene.model));
    const OscSolver solver = OscSolver::create(OscConfig{{150, 150, 150, 150, 150, 150}, 1.0f, 10.0f, true, true});
    const std::vector<float> q = ref.get_joint_pos(scene.world);
    const Vec3 p = ref.get_end_effector_pose(scene.world).translation;
    // A zero vector has no axis to normalise. If it produced NaN, the equality with the matrix
    // version would fail, because NaN never equals itself.
    auto by_axis_angle = solver.solve_axisangle(ref, p, Vec3::zero(), q, scene.world);
    auto by_matrix = solver.solve(ref, p, Mat3::identity(), q, scene.world);
    ASSERT_TRUE(by_axis_angle && by_matrix);
    EXPECT_EQ(by_axis_angle->torques, by_matrix->torques);
    EXPECT_EQ(by_axis_angle->ori_error, 0.0f);  // the arm starts unturned
    // A posture of two values for a three-dof chain has to come back as an error.
    EXPECT_FALSE(solver.solve(ref, p, Mat3::identity(), std::vector<float>(2), scene.world));
}

TEST(OscSolve, AWorldNeverSteppedHoldsNoMassMatrix) {
    const auto model = load_scene(velorin_ik::testing::kPlanarArm);
    const auto world = velorin_hl::data::make_data(model);
    const auto chain = build_chain(model, "link3");
    const LinkChainRef ref(chain, viewer_of(model));
    const OscSolver solver = OscSolver::create(OscConfig{{1, 1, 1, 1, 1, 1}, 1.0f, 1.0f, true, true});
    // The posture has the right length for the chain, so the error can only come from the missing
    // mass matrix, as the message confirms.
    const auto result = solver.solve(ref, Vec3::zero(), Mat3::identity(), std::vector<float>(3), world);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the world has never been stepped and holds no mass matrix yet");
}

}  // namespace
}  // namespace velorin_osc::testing
