// What the controller reads of a world against the peer simulator's own
// quantities for the same state of the 7-dof arm: the chain's mass matrix,
// bias forces, end-effector position and Jacobian; then the torques against
// the law worked in double precision from what it read.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>

#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_fixtures/peer/side_by_side.hpp"
#include "velorin_osc/chain_dynamics.hpp"
#include "velorin_osc/solver.hpp"

namespace velorin_osc::testing {
namespace {

namespace peer = velorin_fixtures::peer;
using solver::OscConfig;
using solver::OscSolver;
using velorin_hl::model::link_chain::LinkChainRef;

// Each trial sets one random state in both simulators, compares what the chain reads with the
// peer's values, then rebuilds the torques from the peer's matrices and compares them with solve.
// The readings are checked first, so a torque mismatch on its own points to the control law.
TEST(PeerChain, MassMatrixBiasJacobianAndTorquesMatchThePeer) {
    auto scene = peer::load_side_by_side(VELORIN_BENCH_MODELS_DIR "/arm7.xml");
    ASSERT_TRUE(scene.has_value()) << scene.error();
    const mjModel* m = scene->peer.model.get();
    mjData* d = scene->peer.data.get();
    const int nv = m->nv;
    // The buffers below are sized 7 and 49, so a model with another dof count must stop here.
    ASSERT_EQ(nv, 7);
    const int end_body = mj_name2id(m, mjOBJ_BODY, "link6");
    ASSERT_GE(end_body, 0);

    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(scene->model);
    ASSERT_TRUE(viewer);
    auto chain = velorin_hl::model::link_chain::LinkChainBuilder{"link6", std::nullopt, std::nullopt}.build(*viewer);
    ASSERT_TRUE(chain);
    const LinkChainRef ref(*chain, *viewer);

    // The fixed seed makes a failing trial repeatable.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> angle(-0.8, 0.8), speed(-1.0, 1.0);
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<double> qpos(7), qvel(7);
        for (double& q : qpos) q = angle(random);
        for (double& v : qvel) v = speed(random);
        scene->set_state(qpos, qvel);
        std::copy(qpos.begin(), qpos.end(), d->qpos);
        std::copy(qvel.begin(), qvel.end(), d->qvel);
        // mj_forward computes the dynamics without advancing time, so everything read from d next
        // belongs to exactly this qpos and qvel.
        mj_forward(m, d);
        std::vector<double> full(static_cast<size_t>(nv * nv));
        // MuJoCo keeps qM in a sparse layout; this expands it to a dense nv×nv matrix.
        mj_fullM(m, full.data(), d->qM);
        // MuJoCo writes Jacobians row by row, hence RowMajor; Eigen's default column order would
        // scramble the entries.
        Eigen::Matrix<double, 3, Eigen::Dynamic, Eigen::RowMajor> jp(3, nv), jr(3, nv);
        mj_jacBody(m, d, jp.data(), jr.data(), end_body);
        // Copied before the peer steps below.
        const Eigen::Vector3d peer_position = Eigen::Map<const Eigen::Vector3d>(d->xpos + 3 * end_body);
        const std::vector<double> peer_bias(d->qfrc_bias, d->qfrc_bias + nv);

        // The step (ours and the peer's) stores the dynamics of this state; ours is then put back.
        scene->step();
        auto& kinematics = scene->world.get_mut<velorin_core::data::DofKinematics>();
        for (int i = 0; i < nv; ++i) {
            kinematics.pos[size_t(i)] = static_cast<float>(qpos[size_t(i)]);
            kinematics.vel[size_t(i)] = static_cast<float>(qvel[size_t(i)]);
        }
        // The poses and axes have to be recomputed from the restored positions, or the Jacobian
        // and end-effector pose would not belong to the state the peer evaluated.
        velorin::simulator::forward_kinematic(scene->model, scene->world);
        const auto jac = ref.get_end_effector_jac(scene->world);
        std::vector<float> mass(49), bias(7);
        chain_dynamics::chain_mass_matrix(ref, scene->world, mass);
        chain_dynamics::chain_bias_force(ref, scene->world, bias);
        for (int r = 0; r < nv; ++r) {
            // The factor 1 + |x| makes the bound absolute near zero and relative for large values.
            EXPECT_NEAR(bias[size_t(r)], peer_bias[size_t(r)], 1e-4 * (1 + std::fabs(peer_bias[size_t(r)]))) << r;
            for (int c = 0; c < nv; ++c) {
                EXPECT_NEAR(mass[size_t(r * nv + c)], full[size_t(r * nv + c)], 1e-4 * (1 + std::fabs(full[size_t(r * nv + c)])))
                    << r << ", " << c;
            }
            for (int k = 0; k < 3; ++k) {
                // The chain's Jacobian holds the angular rows in 0 to 2 and the linear rows in 3
                // to 5.
                EXPECT_NEAR(jac(size_t(k), size_t(r)), jr(k, r), 1e-5) << "angular " << k << ", " << r;
                EXPECT_NEAR(jac(size_t(3 + k), size_t(r)), jp(k, r), 1e-5) << "linear " << k << ", " << r;
            }
        }

        // The law worked in double precision from the peer's quantities (the target a little off the
        // current pose, the arm moving).
        Eigen::Matrix<double, 6, Eigen::Dynamic> j(6, nv);
        // Angular over linear matches the order of solver.kp and solver.kd, which are indexed
        // directly below.
        j << jr, jp;
        const Eigen::MatrixXd M =
            Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(full.data(), nv, nv);
        const Eigen::VectorXd h = Eigen::Map<const Eigen::VectorXd>(peer_bias.data(), nv);
        const Eigen::Map<const Eigen::VectorXd> q(qpos.data(), nv), qd(qvel.data(), nv);
        const Eigen::Vector3d p = peer_position;
        const auto pose = ref.get_end_effector_pose(scene->world);
        EXPECT_LT((Eigen::Vector3d(pose.translation[0], pose.translation[1], pose.translation[2]) - p).norm(), 1e-5);
        const Eigen::Vector3d target = p + Eigen::Vector3d(0.02, -0.03, 0.01);
        const std::array<float, 6> kp{100, 120, 140, 30, 40, 50};
        const OscSolver solver = OscSolver::create(OscConfig{kp, 0.8f, 10.0f, true, true});
        const Eigen::MatrixXd Minv = M.inverse();
        const Eigen::Matrix<double, 6, 6> L = j * Minv * j.transpose();
        // The cut is k·ε·largest with the single-precision ε, although the work is in double, so
        // that it drops the same near-singular directions as the float solver. k is the matrix
        // size.
        auto pinv = [](const Eigen::MatrixXd& a, double k) {
            Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
            Eigen::VectorXd s = svd.singularValues();
            const double cut = k * 1.1920929e-7 * s.maxCoeff();
            for (Eigen::Index i = 0; i < s.size(); ++i) s[i] = s[i] > cut ? 1 / s[i] : 0;
            return Eigen::MatrixXd(svd.matrixV() * s.asDiagonal() * svd.matrixU().transpose());
        };
        const Eigen::VectorXd v = j * qd;

        Eigen::Matrix<double, 6, 1> a;
        for (int i = 0; i < 6; ++i) {
            // The target rotation is the current one, so the angular error is zero; the angular
            // velocity is still damped.
            const double e = i < 3 ? 0.0 : target[i - 3] - p[i - 3];
            a[i] = solver.kp[size_t(i)] * e - solver.kd[size_t(i)] * v[i];
        }
        Eigen::Matrix<double, 6, 1> force;
        // The uncoupled law inverts the two 3×3 diagonal blocks separately and ignores the blocks
        // that link rotation to translation.
        force.head<3>() = pinv(L.topLeftCorner<3, 3>(), 3) * a.head<3>();
        force.tail<3>() = pinv(L.bottomRightCorner<3, 3>(), 3) * a.tail<3>();
        // The projector takes the pseudo-inverse of the full 6×6 matrix, even though the task
        // force above was uncoupled.
        const Eigen::MatrixXd N = Eigen::MatrixXd::Identity(nv, nv) - Minv * j.transpose() * pinv(L, 6) * j;
        const Eigen::VectorXd posture = Eigen::VectorXd::Zero(nv);
        // The posture gain is 10 and its damping 2·√10 ≈ 6.32; the task's ratio of 0.8 plays no
        // part here.
        const Eigen::VectorXd u = 10.0 * (posture - q) - 2.0 * std::sqrt(10.0) * qd;
        // Multiplying by M turns the posture acceleration u into torques, and the transposed N
        // then removes the part that would accelerate the end effector.
        const Eigen::VectorXd expected = j.transpose() * force + h + N.transpose() * (M * u);

        const std::vector<float> zeros(7, 0.0f);
        auto result = solver.solve(
            ref, {{float(target[0]), float(target[1]), float(target[2])}}, pose.rotation.rotation_matrix(), zeros,
            scene->world);
        ASSERT_TRUE(result) << result.error();
        for (int i = 0; i < nv; ++i) {
            // The bound is ten times looser than for the readings, since the float solver's
            // inversions add rounding of their own.
            EXPECT_NEAR(result->torques[size_t(i)], expected[i], 1e-3 * (1 + std::fabs(expected[i]))) << i;
        }
    }
}

}  // namespace
}  // namespace velorin_osc::testing
