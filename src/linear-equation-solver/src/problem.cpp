/*
 * Clamps a bounded problem's x into its bounds, and tests both bounded problems and plain
 * equations for consistent array sizes and for an x that solves them. The solution tests form each
 * row of A x + b and stop at the first row that fails; a problem without rows passes. They index
 * the arrays by size() alone, so assert_valid has to hold first.
 */
#include "lin_eq_solver/problem.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {

namespace {

// The row product (A x + b)_i and the sum of the magnitudes of its terms.
struct RowProduct {
    float value = 0.0f;
    float magnitude = 0.0f;
};

// Starting from b_i = 1, terms 2 and -3 give value 0 but magnitude 6: the magnitude keeps the
// scale that cancellation hides from the value.
RowProduct row_product(const DenseSquare& a, std::span<const float> x, std::span<const float> b, uint64_t i) {
    RowProduct out{b[i], std::fabs(b[i])};
    for (uint64_t j = 0; j < a.order; ++j) {
        const float term = a(i, j) * x[j];
        out.value += term;
        out.magnitude += std::fabs(term);
    }
    return out;
}

}  // namespace

// Returns how many rows had unusable bounds; their x becomes 0.
uint64_t MixedDLCP::clamp_x() {
    uint64_t left_out = 0;
    for (uint64_t i = 0; i < size(); ++i) {
        const auto [lo, hi] = get_bound(i);
        if (bounds_unusable(lo, hi)) {
            x[i] = 0.0f;
            ++left_out;
            continue;
        }
        // NaN stays NaN: neither comparison holds.
        if (x[i] < lo) {
            x[i] = lo;
        } else if (x[i] > hi) {
            x[i] = hi;
        }
    }
    return left_out;
}

bool MixedDLCP::satisfied_within(float tolerance) const {
    for (uint64_t i = 0; i < size(); ++i) {
        const auto [lo, hi] = get_bound(i);
        if (bounds_unusable(lo, hi)) continue;
        const RowProduct w = row_product(a, x, b, i);
        const float violation = complementarity_violation(w.value, x[i], lo, hi);
        // Negated so that a NaN violation fails; written with > it would pass.
        if (!(violation <= tolerance + rounding_allowance(size() + 2, w.magnitude))) return false;
    }
    return true;
}

void MixedDLCP::assert_valid() const {
    const uint64_t n = size();
    const bool fits = a.order == n && a.values.size() == n * n && x.size() == n && friction.size() == n &&
                      lower.size() == n && upper.size() == n && tol.size() == n &&
                      std::all_of(friction.begin(), friction.end(), [n](const FrictionLink& link) {
                          // The index matters only where a link is present: with n = 3, a present
                          // link to row 3 is fatal.
                          return link.present == 0 || link.normal_jacobi_index < n;
                      });
    if (!fits) velor_utils::fatal(kMatrixIndexOutOfBounds);
}

bool LinearEquations::satisfied_within(float tolerance) const {
    for (uint64_t i = 0; i < size(); ++i) {
        const RowProduct w = row_product(a, x, b, i);
        // With no bounds, the residual itself must vanish, and a NaN residual fails.
        if (!(std::fabs(w.value) <= tolerance + rounding_allowance(size() + 2, w.magnitude))) return false;
    }
    return true;
}

void LinearEquations::assert_valid() const {
    const uint64_t n = size();
    if (a.order != n || a.values.size() != n * n || x.size() != n || tol.size() != n) {
        velor_utils::fatal(kMatrixIndexOutOfBounds);
    }
}

}  // namespace lin_eq_solver
