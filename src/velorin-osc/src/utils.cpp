/*
 * Supplies the linear algebra of the controller. Both opspace functions invert the mass matrix,
 * form the inverse task inertia J M⁻¹ Jᵀ, and take a pseudo-inverse of it, which stays finite when
 * the arm loses a direction of motion. From the same matrices they build the projector that
 * nullspace_torques later uses to keep posture control out of the task. Jacobian rows are expected
 * with orientation in the first three and position in the last three.
 */
#include "velorin_osc/utils.hpp"

#include <fmt/format.h>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <Eigen/SVD>
#include <cmath>
#include <limits>

namespace velorin_osc::utils {

namespace {

template <int N>
Eigen::Matrix<float, N, N> pseudo_inverse(const Eigen::Matrix<float, N, N>& m, float k) {
    Eigen::JacobiSVD<Eigen::Matrix<float, N, N>> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const auto& sigma = svd.singularValues();
    // The cut-off scales with the largest singular value. For k = 3 and values 1, 0.001 and 1e-9
    // it is about 3.6e-7, so the inverses are 1, 1000 and 0. A zero matrix has a cut-off of 0, and
    // the strict comparison then gives a zero result instead of infinities.
    const float cutoff = k * std::numeric_limits<float>::epsilon() * sigma.maxCoeff();
    Eigen::Matrix<float, N, 1> inverse;
    for (int i = 0; i < N; ++i) inverse[i] = sigma[i] > cutoff ? 1.0f / sigma[i] : 0.0f;
    return svd.matrixV() * inverse.asDiagonal() * svd.matrixU().transpose();
}

struct TaskMatrices {
    Eigen::MatrixXf mass_inverse;
    Mat6f inverse_lambda;  // J M⁻¹ Jᵀ
};

// Does the work shared by both variants. The mass inverse is kept next to the task matrix because
// the projector needs it again.
velor_utils::Result<TaskMatrices> task_matrices(const Eigen::MatrixXf& mass, const Jacobian& jacobian) {
    Eigen::FullPivLU<Eigen::MatrixXf> lu(mass);
    // Only an exactly singular matrix is refused.
    lu.setThreshold(0.0f);
    if (!lu.isInvertible()) return velor_utils::error(std::string(kMassNotInvertible));
    TaskMatrices out{lu.inverse(), Mat6f::Zero()};
    // The product is 6 × 6 for any number of dofs, but its rank cannot exceed n; a chain of four
    // joints leaves it singular, hence the pseudo-inverses in the callers.
    out.inverse_lambda = jacobian * out.mass_inverse * jacobian.transpose();
    return out;
}

// Computes N = I − M⁻¹ Jᵀ Λ J. When lambda is the true inverse of J M⁻¹ Jᵀ, J N is zero, so
// torques passed through Nᵀ cause no acceleration of the end effector.
Eigen::MatrixXf nullspace_projector(const TaskMatrices& task, const Jacobian& jacobian, const Mat6f& lambda) {
    const Eigen::MatrixXf generalized_inverse = task.mass_inverse * jacobian.transpose() * lambda;
    const auto n = jacobian.cols();
    return Eigen::MatrixXf::Identity(n, n) - generalized_inverse * jacobian;
}

}  // namespace

// The result points along the axis that turns current towards target, and its length is the sine
// of the angle between them. For a quarter turn about z the cross products add up to (0, 0, 2),
// and halving gives (0, 0, 1).
Eigen::Vector3f orientation_error(const Mat3f& target, const Mat3f& current) {
    Eigen::Vector3f error = Eigen::Vector3f::Zero();
    for (int j = 0; j < 3; ++j) error += current.col(j).cross(target.col(j));
    return 0.5f * error;
}

Mat3f pseudo_inverse_3x3(const Mat3f& m) { return pseudo_inverse<3>(m, 3.0f); }
Mat6f pseudo_inverse_6x6(const Mat6f& m) { return pseudo_inverse<6>(m, 6.0f); }

velor_utils::Result<CoupledMatrices> opspace_matrices_coupled(const Eigen::MatrixXf& mass, const Jacobian& jacobian) {
    auto task = task_matrices(mass, jacobian);
    if (!task) return velor_utils::error(task.error());
    CoupledMatrices out{pseudo_inverse_6x6(task->inverse_lambda), {}};
    out.nullspace = nullspace_projector(*task, jacobian, out.lambda);
    return out;
}

velor_utils::Result<UncoupledMatrices> opspace_matrices_uncoupled(const Eigen::MatrixXf& mass,
                                                                  const Jacobian& jacobian) {
    auto task = task_matrices(mass, jacobian);
    if (!task) return velor_utils::error(task.error());
    UncoupledMatrices out{pseudo_inverse_3x3(task->inverse_lambda.topLeftCorner<3, 3>()),
                          pseudo_inverse_3x3(task->inverse_lambda.bottomRightCorner<3, 3>()), {}};
    // The projector takes the full 6 × 6 inverse, not the two blocks above: those ignore the
    // coupling between orientation and position, and a projector built from them would let posture
    // torques leak into the task.
    out.nullspace = nullspace_projector(*task, jacobian, pseudo_inverse_6x6(task->inverse_lambda));
    return out;
}

velor_utils::Result<Eigen::VectorXf> nullspace_torques(const Eigen::MatrixXf& mass, const Eigen::MatrixXf& nullspace,
                                                       std::span<const float> target, std::span<const float> q,
                                                       std::span<const float> qd, float stiffness) {
    // The maps below read q.size() values from each pointer without checking, so qd and the mass
    // matrix are tested here too.
    if (target.size() != q.size() || qd.size() != q.size() || static_cast<size_t>(mass.rows()) != q.size()) {
        return velor_utils::error(fmt::format(fmt::runtime(kNullspaceLength), target.size(), q.size()));
    }
    const auto n = static_cast<Eigen::Index>(q.size());
    const Eigen::Map<const Eigen::VectorXf> qt_(target.data(), n), q_(q.data(), n), qd_(qd.data(), n);
    // The factor 2√k is critical damping: k = 25, an error of 0.1 and a velocity of 0.2 give 2.5 −
    // 10 · 0.2 = 0.5. This is an acceleration, which the mass matrix then turns into a torque.
    const Eigen::VectorXf u = stiffness * (qt_ - q_) - (2.0f * std::sqrt(stiffness)) * qd_;
    // Building a VectorXf makes the result own its values; an unevaluated Eigen expression would
    // refer to the local u.
    return Eigen::VectorXf(nullspace.transpose() * (mass * u));
}

}  // namespace velorin_osc::utils
