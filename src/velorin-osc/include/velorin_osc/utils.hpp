#pragma once
// The matrices of the operational-space law: orientation error, the cut-off
// pseudo-inverses, task-space inertias with the nullspace projector, and the
// posture torques in that nullspace.

#include <Eigen/Core>
#include <span>

#include "korvane_math/vec.hpp"
#include "velor_utils/result.hpp"

namespace velorin_osc::utils {

using Mat3f = Eigen::Matrix3f;
using Mat6f = Eigen::Matrix<float, 6, 6>;
using Jacobian = Eigen::Matrix<float, 6, Eigen::Dynamic>;

inline constexpr std::string_view kMassNotInvertible = "Mass matrix should be invertible";
inline constexpr std::string_view kNullspaceLength = "nullspace target has {} values, the chain has {} dofs";

// ½ Σ r_j × t_j over the columns of the current (r) and target (t) rotations.
Eigen::Vector3f orientation_error(const Mat3f& target, const Mat3f& current);

// V Σ⁺ Uᵀ, singular values at or below k·ε·σ_max (k = 3, 6) dropped.
Mat3f pseudo_inverse_3x3(const Mat3f& m);
Mat6f pseudo_inverse_6x6(const Mat6f& m);

struct CoupledMatrices {
    Mat6f lambda;
    Eigen::MatrixXf nullspace;
};
struct UncoupledMatrices {
    Mat3f lambda_ori;
    Mat3f lambda_pos;
    Eigen::MatrixXf nullspace;
};

// kMassNotInvertible when M is exactly singular.
velor_utils::Result<CoupledMatrices> opspace_matrices_coupled(const Eigen::MatrixXf& mass, const Jacobian& jacobian);
velor_utils::Result<UncoupledMatrices> opspace_matrices_uncoupled(const Eigen::MatrixXf& mass,
                                                                  const Jacobian& jacobian);

// Nᵀ M (k (q_t − q) − 2√k q̇); kNullspaceLength when q_t and q differ in length.
velor_utils::Result<Eigen::VectorXf> nullspace_torques(const Eigen::MatrixXf& mass, const Eigen::MatrixXf& nullspace,
                                                       std::span<const float> target, std::span<const float> q,
                                                       std::span<const float> qd, float stiffness);

}  // namespace velorin_osc::utils
