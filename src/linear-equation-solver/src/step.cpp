#include "lin_eq_solver/step.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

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

// Σ_{j≠i} a_ij x_j in column order, row i's entries `step` apart from `row`.
template <class Step>
inline float off_diagonal_product(const float* row, Step step, const float* x, uint64_t i, uint64_t n) {
    float sum = 0.0f;
    for (uint64_t j = 0; j < i; ++j) sum += row[j * step] * x[j];
    for (uint64_t j = i + 1; j < n; ++j) sum += row[j * step] * x[j];
    return sum;
}

using Contiguous = std::integral_constant<uint64_t, 1>;

// One projected sweep in row order. `candidate(row, step, i, out)` writes row i's unclamped
// value (row points at a_i0, a_ij lies at row[j * step]) and says whether the step it took
// was finite. A row whose bounds are unusable is left out: its value becomes 0 and it takes
// no part in the convergence test. Everything sits in one loop: a sweep is a few dozen rows,
// and calls per row cost as much as the row's arithmetic.
template <class Step, class Candidate>
[[gnu::always_inline]] inline SweepResult sweep_rows(MixedDLCP& problem, Step step, Candidate& candidate) {
    Accumulator acc;
    const uint64_t n = problem.size();
    const float* a = problem.a.values.data();
    float* x = problem.x.data();
    const float* tol = problem.tol.data();
    for (uint64_t i = 0; i < n; ++i) {
        const float* row = std::is_same_v<Step, Contiguous> ? a + i * n : a + i;
        float value = 0.0f;
        if (!candidate(row, step, i, value)) {
            acc.result.outcome = SweepOutcome::NonFinite;
            return acc.result;
        }
        const auto [lo, hi] = problem.get_bound(i);
        if (bounds_unusable(lo, hi)) {
            x[i] = 0.0f;
            ++acc.result.left_out;
            continue;
        }
        const float x_new = std::min(std::max(value, lo), hi);
        const float delta = x_new - x[i];
        x[i] = x_new;
        acc.add(delta, tol[i], x_new);
    }
    return acc.result;
}

template <class Candidate>
SweepResult sweep_bounded(MixedDLCP& problem, Candidate candidate) {
    if (problem.a.symmetric) return sweep_rows(problem, Contiguous{}, candidate);
    return sweep_rows(problem, problem.size(), candidate);
}

// A successive over-relaxation sweep: row i moves by factor(i) of the way to its Gauss-Seidel value.
template <class Factor>
SweepResult relaxed_sweep(MixedDLCP& problem, uint64_t k, Factor factor) {
    if (k == 0) problem.assert_valid();
    const uint64_t n = problem.size();
    const float* x = problem.x.data();
    const float* b = problem.b.data();
    return sweep_bounded(problem, [n, x, b, &factor](const float* row, auto step, uint64_t i, float& out) {
        const float inverse = 1.0f / row[i * step];
        const float gauss_seidel = (-b[i] - off_diagonal_product(row, step, x, i, n)) * inverse;
        if (!std::isfinite(gauss_seidel)) return false;
        const float omega = factor(i);
        out = (1.0f - omega) * x[i] + omega * gauss_seidel;
        return true;
    });
}

void check_relaxation(float omega) {
    if (!(omega >= 0.0f && omega <= 2.0f)) velor_utils::fatal(fmt::format(kRelaxationOutOfRange, omega));
}

}  // namespace

SweepResult GaussSeidel::step(MixedDLCP& problem, uint64_t k) const {
    if (k == 0) problem.assert_valid();
    const uint64_t n = problem.size();
    const float* x = problem.x.data();
    const float* b = problem.b.data();
    return sweep_bounded(problem, [n, x, b](const float* row, auto step, uint64_t i, float& out) {
        // (a_ii x_i - b_i - (A x)_i) / a_ii, the reciprocal taken off the row-to-row chain.
        const float diagonal = row[i * step];
        const float inverse = 1.0f / diagonal;
        float e = 0.0f;
        for (uint64_t j = 0; j < n; ++j) e += row[j * step] * x[j];
        out = (diagonal * x[i] - b[i] - e) * inverse;
        return std::isfinite(out);
    });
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

SoR::SoR(float omega) : omega_(omega) { check_relaxation(omega); }

SweepResult SoR::step(MixedDLCP& problem, uint64_t k) const {
    return relaxed_sweep(problem, k, [omega = omega_](uint64_t) { return omega; });
}

RowKindSoR::RowKindSoR(uint64_t plain_rows, float omega, float friction_omega)
    : plain_rows_(plain_rows), omega_(omega), friction_omega_(friction_omega) {
    check_relaxation(omega);
    check_relaxation(friction_omega);
}

SweepResult RowKindSoR::step(MixedDLCP& problem, uint64_t k) const {
    const FrictionLink* links = problem.friction.data();
    return relaxed_sweep(problem, k, [this, links](uint64_t i) {
        if (i < plain_rows_) return 1.0f;
        return links[i].present != 0 ? friction_omega_ : omega_;
    });
}

namespace detail {

SweepResult sor_sweep(MixedDLCP& problem, uint64_t k, float (*factor)(const void*, uint64_t), const void* context) {
    return relaxed_sweep(problem, k, [factor, context](uint64_t i) { return factor(context, i); });
}

}  // namespace detail

}  // namespace lin_eq_solver
