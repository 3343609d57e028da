/*
 * Computes joint torques that drive the end effector to a target pose. The pose error and the
 * end-effector velocity give a desired task acceleration, the task-space inertia turns it into a
 * force, and the transposed Jacobian maps that to the joints, where the bias forces and a posture
 * term are added. Six-vectors here run orientation first, then position, in step with the
 * Jacobian's rows; only OscConfig has position first. Solving changes nothing in the solver, so
 * one instance can serve many calls.
 */
#include "velorin_osc/solver.hpp"

#include <cmath>

#include "korvane_math/spatial/eigen.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_osc/chain_dynamics.hpp"
#include "velorin_osc/utils.hpp"

namespace velorin_osc::solver {

namespace {

constexpr std::string_view kJacobianColumns = "chain Jacobian does not match the chain's dofs";

}  // namespace

// Swaps the two halves of the gains: config.kp[3..5] become entries 0 to 2. The damping is derived
// after the swap, so kd has the same order as kp.
OscSolver OscSolver::create(const OscConfig& config) {
    OscSolver solver;
    solver.config = config;
    solver.kp = {config.kp[3], config.kp[4], config.kp[5], config.kp[0], config.kp[1], config.kp[2]};
    // With a ratio of 1 this is critical damping for a unit mass: kp = 100 gives kd = 20. Gains
    // must not be negative, as the square root would be NaN.
    for (size_t i = 0; i < 6; ++i) solver.kd[i] = config.damping_ratio * (2.0f * std::sqrt(solver.kp[i]));
    return solver;
}

velor_utils::Result<OscResult> OscSolver::solve_axisangle(const LinkChainRef& chain, const Vec3& target_pos,
                                                          const Vec3& axis_angle,
                                                          std::span<const float> nullspace_target,
                                                          const InstanceState& data) const {
    const float angle = std::sqrt(korvane_math::dot(axis_angle, axis_angle));
    // The vector's length is the angle in radians and its direction the axis: {0, 0, 1.5} turns by
    // 1.5 about z. A zero vector has no direction and would divide by zero, so it is taken as no
    // rotation.
    const Mat3 rotation =
        angle == 0.0f ? Mat3::identity() : korvane_math::axis_angle_matrix((1.0f / angle) * axis_angle, angle);
    return solve(chain, target_pos, rotation, nullspace_target, data);
}

velor_utils::Result<OscResult> OscSolver::solve(const LinkChainRef& chain, const Vec3& target_pos,
                                                const Mat3& target_rot, std::span<const float> nullspace_target,
                                                const InstanceState& data) const {
    // Has to come before the dynamics readers, which are fatal on such a world; here the caller
    // gets an ordinary error.
    if (!chain_dynamics::holds_dynamics(data)) return velor_utils::error(std::string(chain_dynamics::kNeverStepped));
    const size_t n = chain.chain().dof_count();
    const auto pose = chain.get_end_effector_pose(data);
    const utils::Mat3f current = utils::Mat3f(korvane_math::spatial::eigen::map(pose.rotation.rotation_matrix()));
    const auto columns = chain.get_end_effector_jac(data);
    // The map below reads 6 · n floats with no check of its own, each run of six being one dof's
    // column.
    if (columns.columns != n || columns.values.size() != 6 * n) velor_utils::fatal(kJacobianColumns);
    const utils::Jacobian j =
        Eigen::Map<const Eigen::Matrix<float, 6, Eigen::Dynamic>>(columns.values.data(), 6, Eigen::Index(n));
    const std::vector<float> qd = chain.get_joint_vel(data);
    const Eigen::Matrix<float, 6, 1> v = j * Eigen::Map<const Eigen::VectorXf>(qd.data(), Eigen::Index(n));

    Eigen::Vector3f e_p;
    for (int i = 0; i < 3; ++i) e_p[i] = target_pos[size_t(i)] - pose.translation[size_t(i)];
    Eigen::Vector3f e_o = utils::orientation_error(utils::Mat3f(korvane_math::spatial::eigen::map(target_rot)), current);
    // This also makes the reported ori_error zero when orientation is not controlled.
    if (!config.control_ori) e_o.setZero();

    const auto size = static_cast<Eigen::Index>(n);
    Eigen::MatrixXf mass(size, size);
    // Row-major gather into a column-major matrix: M is symmetric.
    chain_dynamics::chain_mass_matrix(chain, data, std::span<float>(mass.data(), n * n));
    Eigen::VectorXf bias(size);
    chain_dynamics::chain_bias_force(chain, data, std::span<float>(bias.data(), n));

    Eigen::Matrix<float, 6, 1> a;
    for (int i = 0; i < 6; ++i) {
        const bool orientation_row = i < 3;
        const float e = orientation_row ? e_o[i] : e_p[i - 3];
        const bool off = orientation_row && !config.control_ori;
        // Clearing the error alone would leave the damping term, which would still resist
        // rotation, so an uncontrolled row is set to zero as a whole. For kp = 100, kd = 20, an
        // error of 0.1 and a velocity of 0.2, the result is 10 − 4 = 6.
        a[i] = off ? 0.0f : kp[size_t(i)] * e - kd[size_t(i)] * v[i];
    }

    Eigen::Matrix<float, 6, 1> force;
    Eigen::MatrixXf nullspace;
    // Uncoupled, each half of the force depends only on its own half of a; coupled, the full 6 × 6
    // inertia lets a position error also produce a torque, and the reverse.
    if (config.uncouple_pos_ori) {
        auto matrices = utils::opspace_matrices_uncoupled(mass, j);
        if (!matrices) return velor_utils::error(matrices.error());
        force.head<3>() = matrices->lambda_ori * a.head<3>();
        force.tail<3>() = matrices->lambda_pos * a.tail<3>();
        nullspace = std::move(matrices->nullspace);
    } else {
        auto matrices = utils::opspace_matrices_coupled(mass, j);
        if (!matrices) return velor_utils::error(matrices.error());
        force = matrices->lambda * a;
        nullspace = std::move(matrices->nullspace);
    }
    // The bias forces are added unprojected, so they are compensated in full whatever the task
    // asks for.
    Eigen::VectorXf tau = j.transpose() * force + bias;

    const std::vector<float> q = chain.get_joint_pos(data);
    // A nullspace target of the wrong length is noticed only here, after the task torques have
    // been computed, and the whole solve then fails.
    auto posture = utils::nullspace_torques(mass, nullspace, nullspace_target, q, qd, config.nullspace_kp);
    if (!posture) return velor_utils::error(posture.error());
    tau += *posture;

    OscResult result;
    result.torques.assign(tau.data(), tau.data() + tau.size());
    result.pos_error = e_p.norm();
    result.ori_error = e_o.norm();
    return result;
}

}  // namespace velorin_osc::solver
