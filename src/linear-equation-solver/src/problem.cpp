#include "lin_eq_solver/problem.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "lin_eq_solver/step.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {

namespace {
constexpr const char* kLogTarget = "lin_eq_solver";
constexpr const char* kUnusableBoundsWarning = "row {} has bounds that are not numbers ([{}, {}]); the row is skipped";
std::atomic<bool> g_unusable_bounds_warned{false};
}  // namespace

namespace detail {

void warn_unusable_bounds_once(uint64_t row, float lo, float hi) {
    if (g_unusable_bounds_warned.exchange(true, std::memory_order_relaxed)) return;
    velor_log::warn(kLogTarget, kUnusableBoundsWarning, row, lo, hi);
}

void fail_if_inverted(uint64_t row, float lo, float hi) {
    if (lo > hi) velor_utils::fatal(fmt::format(kBoundsInverted, lo, hi, row));
}

}  // namespace detail

std::pair<float, float> MixedDLCP::get_bound(uint64_t i) const {
    const FrictionLink& link = friction[i];
    if (link.present != 0) {
        const float limit = x[link.normal_jacobi_index] * link.friction;
        return {-limit, limit};
    }
    return {lower[i], upper[i]};
}

void MixedDLCP::clamp_x() {
    for (uint64_t i = 0; i < size(); ++i) {
        const auto [lo, hi] = get_bound(i);
        if (bounds_unusable(lo, hi)) {
            detail::warn_unusable_bounds_once(i, lo, hi);
            continue;
        }
        detail::fail_if_inverted(i, lo, hi);
        // NaN stays NaN: neither comparison holds.
        if (x[i] < lo) {
            x[i] = lo;
        } else if (x[i] > hi) {
            x[i] = hi;
        }
    }
}

void MixedDLCP::assert_valid() const {
    const uint64_t n = size();
    const bool fits = a.order == n && a.values.size() == n * n && x.size() == n && friction.size() == n &&
                      lower.size() == n && upper.size() == n && tol.size() == n &&
                      std::all_of(friction.begin(), friction.end(), [n](const FrictionLink& link) {
                          return link.present == 0 || link.normal_jacobi_index < n;
                      });
    if (!fits) velor_utils::fatal(kMatrixIndexOutOfBounds);
}

void LinearEquations::assert_valid() const {
    const uint64_t n = size();
    if (a.order != n || a.values.size() != n * n || x.size() != n || tol.size() != n) {
        velor_utils::fatal(kMatrixIndexOutOfBounds);
    }
}

}  // namespace lin_eq_solver
