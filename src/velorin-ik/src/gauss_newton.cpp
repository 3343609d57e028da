#include "velorin_ik/gauss_newton.hpp"

#include <Eigen/Core>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>

#include "velor_utils/fatal.hpp"

namespace velorin_ik::gauss_newton {

namespace {

constexpr std::string_view kInitialLength = "initial positions do not match the chain's position count";

float norm(const std::array<float, 6>& e) {
    float sum = 0.0f;
    for (float x : e) sum += x * x;
    return std::sqrt(sum);
}

}  // namespace

IkResult gauss_newton_ik(const ChainContext& context, std::span<const float> initial, const PluckerTransform& base,
                         const IkTarget& target, const GaussNewtonParams& params, ObjectPools& pools) {
    const utils::ChainFrames frames = utils::chain_frames(context, base);
    const size_t count = utils::chain_position_count(context);
    if (initial.size() != count) velor_utils::fatal(kInitialLength);
    const size_t n = std::min(context.chain.dof_count(), count);
    const auto& scene = context.scene;
    const std::span<const uint64_t> links = context.chain.low_links;

    auto q = pools.take_sized<float>(count);
    std::copy(initial.begin(), initial.end(), q->begin());
    auto fk = utils::ik_forward_kinematics(scene, links, *q, frames.base, pools);
    Pose end = fk.end_link_pose();
    std::array<float, 6> e = utils::compute_target_error(target, end, frames.offset);

    auto jacobian = pools.take_sized<float>(6 * n);
    Eigen::Map<Eigen::MatrixXf> j(jacobian->data(), 6, static_cast<Eigen::Index>(n));
    // Sized once: every compute() below reuses its storage.
    Eigen::JacobiSVD<Eigen::MatrixXf> svd(6, static_cast<Eigen::Index>(n), Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXf projected(std::min<Eigen::Index>(6, static_cast<Eigen::Index>(n)));
    Eigen::VectorXf dq(static_cast<Eigen::Index>(n));

    uint64_t iterations = 0;
    while (true) {
        const float r = norm(e);
        if (!(r > params.tolerance) || iterations >= params.max_iter) return IkResult{std::move(q), iterations, r};
        const Vec3 p = utils::end_effector_point(end, frames.offset);
        utils::compute_endlink_jacobian(*fk.axes, n, p, *jacobian);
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
        utils::ik_limit_dof_pos(scene, links, *q);
        fk = utils::ik_forward_kinematics(scene, links, *q, frames.base, pools);
        end = fk.end_link_pose();
        e = utils::compute_target_error(target, end, frames.offset);
        ++iterations;
    }
}

}  // namespace velorin_ik::gauss_newton
