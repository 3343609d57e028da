#include "velorin_ik/damped_least_squares.hpp"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velorin_ik::damped_least_squares {

namespace {

using MatrixMap = Eigen::Map<Eigen::MatrixXf>;
using VectorMap = Eigen::Map<Eigen::VectorXf>;

struct Weights {
    float rotation;
    float position;
    void apply(std::array<float, 6>& e) const {
        for (size_t i = 0; i < 3; ++i) {
            e[i] *= rotation;
            e[3 + i] *= position;
        }
    }
};

// Cholesky factor of H + λ²I into the lower triangle of `damped`. With more
// joints than error rows JᵀJ is singular, and once λ² drops below the float
// resolution of its diagonal the factorisation fails: a failed factor counts
// as a rejected trial's growth of λ (up to the ceiling) rather than an end of
// the solve. Only a matrix no damping makes positive (a NaN) fails for good.
bool factorise_damped(const MatrixMap& normal, MatrixMap& damped, float& lambda) {
    while (true) {
        damped = normal;
        damped.diagonal().array() += lambda * lambda;
        Eigen::LLT<Eigen::Ref<Eigen::MatrixXf>> llt(damped);
        if (llt.info() == Eigen::Success) return true;
        if (!(lambda < kDampingCeiling)) return false;
        lambda = std::fmin(kGrowth * lambda, kDampingCeiling);
    }
}

// The reduction of ½|e|² that the linear model predicts for the trial:
// ½·Δq·(λ²Δq + g) for the full step, and Δ·g − ½|JΔ|² for the step
// Δ = q′ − q that a limit cut, which is judged by what it moved: the part
// the limit took away can never be gained, so judged by the full step
// every trial that pushes a joint into its bound would be rejected.
float predicted_reduction(const MatrixMap& j, const VectorMap& g, const VectorMap& dq, float lambda,
                          std::span<const float> q, std::span<const float> trial, VectorMap& taken) {
    bool cut = false;
    for (Eigen::Index i = 0; i < taken.size(); ++i) {
        taken[i] = trial[size_t(i)] - q[size_t(i)];
        cut |= trial[size_t(i)] != q[size_t(i)] + dq[i];
    }
    if (!cut) return 0.5f * (dq.array() * (lambda * lambda * dq.array() + g.array())).sum();
    return taken.dot(g) - 0.5f * (j * taken).squaredNorm();
}

}  // namespace

IkResult damped_least_squares_ik(const ChainContext& context, std::span<const float> initial,
                                 const PluckerTransform& base, const IkTarget& target, const DlsParams& params,
                                 ObjectPools& pools) {
    using utils::error_norm;
    auto [frames, count, n, q, fk, end, e] = utils::start_solve(context, initial, base, target, pools);
    const auto& scene = context.scene;
    const std::span<const uint64_t> links = context.chain.low_links;
    const Weights weights{target.oriented() ? params.orientation_weight : 0.0f, params.position_weight};
    weights.apply(e);

    auto best = pools.take_sized<float>(count);
    *best = *q;
    float best_norm = error_norm(e);
    float lambda = params.damping;
    const float alpha = params.adaptive_damping ? 1.0f : params.step_size;
    uint64_t iterations = 0;
    uint64_t trials = 0;
    // Held at the largest count: a wrapped product would end a long solve at once.
    const uint64_t max_trials = params.max_iter > UINT64_MAX / kTrialsPerIteration
                                    ? UINT64_MAX
                                    : kTrialsPerIteration * params.max_iter;

    auto jacobian = pools.take_sized<float>(6 * n);
    auto normal = pools.take_sized<float>(n * n);
    auto damped = pools.take_sized<float>(n * n);
    auto gradient = pools.take_sized<float>(n);
    auto step = pools.take_sized<float>(n);
    auto trial = pools.take_sized<float>(count);
    MatrixMap j(jacobian->data(), 6, static_cast<Eigen::Index>(n));
    MatrixMap h(normal->data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    MatrixMap hd(damped->data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    VectorMap g(gradient->data(), static_cast<Eigen::Index>(n));
    VectorMap dq(step->data(), static_cast<Eigen::Index>(n));
    auto moved = pools.take_sized<float>(n);
    VectorMap taken(moved->data(), static_cast<Eigen::Index>(n));

    bool stop = false;
    while (!stop) {
        if (iterations == params.max_iter) break;
        if (!(error_norm(e) > params.tolerance) || trials >= max_trials) break;
        const Vec3 p = utils::end_effector_point(end, frames.offset);
        utils::compute_endlink_jacobian(*fk.axes, n, p, *jacobian);
        j.topRows<3>() *= weights.rotation;
        j.bottomRows<3>() *= weights.position;
        h.noalias() = j.transpose() * j;
        g.noalias() = j.transpose() * Eigen::Map<const Eigen::Matrix<float, 6, 1>>(e.data());
        while (true) {
            if (!factorise_damped(h, hd, lambda)) {
                stop = true;
                break;
            }
            dq = hd.triangularView<Eigen::Lower>().solve(g);
            hd.triangularView<Eigen::Lower>().transpose().solveInPlace(dq);
            for (size_t i = 0; i < count; ++i) (*trial)[i] = (*q)[i] + (i < n ? alpha * dq[Eigen::Index(i)] : 0.0f);
            utils::ik_limit_dof_pos(scene, links, *trial);
            auto trial_fk = utils::ik_forward_kinematics(scene, links, *trial, frames.base, pools);
            const Pose trial_end = trial_fk.end_link_pose();
            std::array<float, 6> trial_e = utils::compute_target_error(target, trial_end, frames.offset);
            weights.apply(trial_e);
            ++trials;

            bool accept = true;
            if (params.adaptive_damping) {
                const float cost = 0.5f * error_norm(e) * error_norm(e);
                const float trial_cost = 0.5f * error_norm(trial_e) * error_norm(trial_e);
                const float predicted = predicted_reduction(j, g, dq, lambda, *q, *trial, taken);
                if (predicted > 0.0f) {
                    const float rho = (cost - trial_cost) / predicted;
                    if (rho > kShrinkAbove) {
                        lambda = std::fmax(lambda * kShrink, kDampingFloor);
                    } else if (rho < kRejectBelow) {
                        accept = false;
                    }
                } else {
                    accept = trial_cost < cost;
                }
            }
            if (accept) {
                std::swap(*q, *trial);
                fk = std::move(trial_fk);
                end = trial_end;
                e = trial_e;
                if (const float r = error_norm(e); r < best_norm) {
                    best_norm = r;
                    *best = *q;
                }
                ++iterations;
                break;
            }
            lambda = std::fmin(kGrowth * lambda, kDampingCeiling);
            if (!(error_norm(e) > params.tolerance) || trials >= max_trials) {
                stop = true;
                break;
            }
        }
    }
    return IkResult{std::move(best), iterations, best_norm};
}

}  // namespace velorin_ik::damped_least_squares
