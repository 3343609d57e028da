/*
 * Solves inverse kinematics with undamped Gauss-Newton steps through a pseudo-inverse. Each pass
 * tests the current error, builds the end-link Jacobian, solves for a joint step, clamps the new
 * positions to their limits and recomputes kinematics and error. The variables q, fk, end and e
 * are kept in agreement at the loop head, so the returned residual belongs to the returned
 * positions.
 */
#include "velorin_ik/gauss_newton.hpp"

#include <Eigen/Core>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>

namespace velorin_ik::gauss_newton {

IkResult gauss_newton_ik(const ChainContext& context, std::span<const float> initial, const PluckerTransform& base,
                         const IkTarget& target, const GaussNewtonParams& params, ObjectPools& pools) {
    using utils::error_norm;
    auto [frames, count, n, q, fk, end, e] = utils::start_solve(context, initial, base, target, pools);
    const auto& scene = context.scene;
    const std::span<const uint64_t> links = context.chain.low_links;

    auto jacobian = pools.take_sized<float>(6 * n);
    Eigen::Map<Eigen::MatrixXf> j(jacobian->data(), 6, static_cast<Eigen::Index>(n));
    // Sized once: every compute() below reuses its storage.
    Eigen::JacobiSVD<Eigen::MatrixXf> svd(6, static_cast<Eigen::Index>(n), Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXf projected(std::min<Eigen::Index>(6, static_cast<Eigen::Index>(n)));
    Eigen::VectorXf dq(static_cast<Eigen::Index>(n));

    uint64_t iterations = 0;
    while (true) {
        const float r = error_norm(e);
        // The negated comparison also ends the loop on a NaN residual. Testing before stepping
        // lets max_iter 0 return the initial positions with their error.
        if (!(r > params.tolerance) || iterations >= params.max_iter) return IkResult{std::move(q), iterations, r};
        const Vec3 p = utils::end_effector_point(end, frames.offset);
        utils::compute_endlink_jacobian(*fk.axes, n, p, *jacobian);
        // Rows 0 to 2 are rotational. Left in place, they would make a position-only target also
        // ask for zero rotation.
        if (!target.oriented()) j.topRows<3>().setZero();
        svd.compute(j);
        // J⁺·e = V Σ⁺ Uᵀ e, with singular values at or below the threshold dropped.
        projected.noalias() = svd.matrixU().transpose() * Eigen::Map<const Eigen::Matrix<float, 6, 1>>(e.data());
        const auto& sigma = svd.singularValues();
        for (Eigen::Index i = 0; i < projected.size(); ++i) {
            projected[i] = sigma[i] > kPseudoInverseThreshold ? projected[i] / sigma[i] : 0.0f;
        }
        dq.noalias() = svd.matrixV() * projected;
        for (size_t i = 0; i < n; ++i) (*q)[i] += params.step_size * dq[Eigen::Index(i)];
        // Clamp before the kinematics, so that e measures the positions actually kept.
        utils::ik_limit_dof_pos(scene, links, *q);
        fk = utils::ik_forward_kinematics(scene, links, *q, frames.base, pools);
        end = fk.end_link_pose();
        e = utils::compute_target_error(target, end, frames.offset);
        ++iterations;
    }
}

}  // namespace velorin_ik::gauss_newton
