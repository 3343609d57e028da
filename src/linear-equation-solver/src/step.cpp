#include "lin_eq_solver/step.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {

namespace {

struct Accumulator {
    SweepResult result;

    void add(float delta, float tol, float x_new) {
        const float magnitude = std::fabs(delta);
        if (magnitude > result.max_delta) result.max_delta = magnitude;  // NaN never raises it
        result.sum_sq_delta += delta * delta;
        if (!(magnitude <= tol)) result.outcome = SweepOutcome::NotConverged;
        if (result.stalled && !within_float_resolution(delta, x_new)) result.stalled = false;
        const float size = std::fabs(x_new);
        if (size > result.max_abs_x) result.max_abs_x = size;
    }
};

float row_product(const DenseSquare& a, std::span<const float> x, uint64_t i) {
    float sum = 0.0f;
    for (uint64_t j = 0; j < a.order; ++j) sum += a(i, j) * x[j];
    return sum;
}

// Row i solved for x[i] with the other entries fixed: (a_ii x_i - b_i - (A x)_i) / a_ii. The
// reciprocal does not wait for x, so the sweep's chain from row to row holds a product, not
// a division.
template <class Problem>
float gauss_seidel_value(const Problem& problem, uint64_t i) {
    const float diagonal = problem.a(i, i);
    const float inverse = 1.0f / diagonal;
    const float e = row_product(problem.a, problem.x, i);
    return (diagonal * problem.x[i] - problem.b[i] - e) * inverse;
}

float off_diagonal_product(const DenseSquare& a, std::span<const float> x, uint64_t i) {
    float sum = 0.0f;
    for (uint64_t j = 0; j < a.order; ++j) {
        if (j != i) sum += a(i, j) * x[j];
    }
    return sum;
}

// Clamps a candidate into row i's bounds and records the move. A row whose bounds are
// unusable is left out: its value becomes 0 and it takes no part in the convergence test.
void project_and_store(MixedDLCP& problem, uint64_t i, float candidate, Accumulator& acc) {
    const auto [lo, hi] = problem.get_bound(i);
    if (bounds_unusable(lo, hi)) {
        problem.x[i] = 0.0f;
        ++acc.result.left_out;
        return;
    }
    const float x_new = std::min(std::max(candidate, lo), hi);
    const float delta = x_new - problem.x[i];
    problem.x[i] = x_new;
    acc.add(delta, problem.tol[i], x_new);
}

}  // namespace

SweepResult GaussSeidel::step(MixedDLCP& problem, uint64_t k) const {
    if (k == 0) problem.assert_valid();
    Accumulator acc;
    for (uint64_t i = 0; i < problem.size(); ++i) {
        const float candidate = gauss_seidel_value(problem, i);
        if (!std::isfinite(candidate)) {
            acc.result.outcome = SweepOutcome::NonFinite;
            return acc.result;
        }
        project_and_store(problem, i, candidate, acc);
    }
    return acc.result;
}

SweepResult GaussSeidel::step(LinearEquations& problem, uint64_t k) const {
    if (k == 0) problem.assert_valid();
    Accumulator acc;
    for (uint64_t i = 0; i < problem.size(); ++i) {
        const float x_new = gauss_seidel_value(problem, i);
        const float delta = x_new - problem.x[i];
        problem.x[i] = x_new;
        acc.add(delta, problem.tol[i], x_new);
    }
    return acc.result;
}

SoR::SoR(float omega) : omega_(omega) {
    if (!(omega >= 0.0f && omega <= 2.0f)) velor_utils::fatal(fmt::format(kRelaxationOutOfRange, omega));
}

SweepResult SoR::step(MixedDLCP& problem, uint64_t k) const {
    return detail::sor_sweep(
        problem, k, [](const void* context, uint64_t) { return *static_cast<const float*>(context); }, &omega_);
}

namespace detail {

SweepResult sor_sweep(MixedDLCP& problem, uint64_t k, float (*factor)(const void*, uint64_t), const void* context) {
    if (k == 0) problem.assert_valid();
    Accumulator acc;
    for (uint64_t i = 0; i < problem.size(); ++i) {
        const float inverse = 1.0f / problem.a(i, i);
        const float s = off_diagonal_product(problem.a, problem.x, i);
        const float gauss_seidel = (-problem.b[i] - s) * inverse;
        if (!std::isfinite(gauss_seidel)) {
            acc.result.outcome = SweepOutcome::NonFinite;
            return acc.result;
        }
        const float omega = factor(context, i);
        project_and_store(problem, i, (1.0f - omega) * problem.x[i] + omega * gauss_seidel, acc);
    }
    return acc.result;
}

}  // namespace detail

}  // namespace lin_eq_solver
