#pragma once
// Dense problems swept by the steppers. Matrices are column-major float32 of
// order n (entry (i, j) at a[j * n + i]); every vector has length n.

#include <cstdint>
#include <span>
#include <utility>

namespace lin_eq_solver {

inline constexpr const char* kMatrixIndexOutOfBounds = "Matrix index out of bounds.";

// Friction link of a row: when present, the row's bounds are ±(x[normal_jacobi_index] · friction).
struct FrictionLink {
    uint64_t present = 0;  // 0 or 1
    uint64_t normal_jacobi_index = 0;
    float friction = 0.0f;
};

struct DenseSquare {
    std::span<const float> values;  // n * n, column-major
    uint64_t order = 0;

    float operator()(uint64_t row, uint64_t col) const { return values[col * order + row]; }
};

// Bounded mixed LCP: lo <= x <= hi and w = A x + b with w_i = 0 strictly inside,
// w_i >= 0 at lo_i and w_i <= 0 at hi_i.
struct MixedDLCP {
    DenseSquare a;
    std::span<const float> b;
    std::span<float> x;
    std::span<const FrictionLink> friction;
    std::span<const float> lower;
    std::span<const float> upper;
    std::span<const float> tol;

    uint64_t size() const { return b.size(); }
    // Bounds of row i under the current iterate; a friction row follows its normal row.
    std::pair<float, float> get_bound(uint64_t i) const;
    // Projects every row into its bounds in row order (friction rows after their normal rows).
    // A row whose bounds are not numbers is left as it is (and warned about once).
    void clamp_x();
    // Fails with the out-of-bounds message when an array or a friction link does not fit n.
    void assert_valid() const;
};

// A x + b = 0.
struct LinearEquations {
    DenseSquare a;
    std::span<const float> b;
    std::span<float> x;
    std::span<const float> tol;

    uint64_t size() const { return b.size(); }
    void assert_valid() const;
};

// True when a row's bounds cannot be used: either is NaN. Such a row is skipped by
// projections and sweeps rather than stopping the process.
inline bool bounds_unusable(float lo, float hi) { return lo != lo || hi != hi; }

namespace detail {
// Warns once per process about a row skipped for unusable bounds.
void warn_unusable_bounds_once(uint64_t row, float lo, float hi);
// Numeric bounds with lo > hi are a broken invariant of the row builders.
void fail_if_inverted(uint64_t row, float lo, float hi);
}  // namespace detail

}  // namespace lin_eq_solver
