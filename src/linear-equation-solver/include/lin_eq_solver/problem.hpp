#pragma once
// Dense problems swept by the steppers. Matrices are column-major float32 of
// order n (entry (i, j) at a[j * n + i]); every vector has length n.

#include <cmath>
#include <cstdint>
#include <limits>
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
    // A equals Aᵀ up to rounding (as J M⁻¹ Jᵀ and its Schur complements do): the sweeps then
    // read row i from column i, whose entries are contiguous.
    bool symmetric = false;

    float operator()(uint64_t row, uint64_t col) const { return values[col * order + row]; }
};

// Rows of a swept matrix are copied into rows of this many floats' multiple, zero-padded, so
// that every row product runs whole lanes.
inline constexpr uint64_t kSweepLanes = 8;
inline uint64_t padded_order(uint64_t n) { return (n + kSweepLanes - 1) / kSweepLanes * kSweepLanes; }
// Floats of a row's constants, laid out after its padded row of A.
inline constexpr uint64_t kRowConstants = 8;
// Floats of MixedDLCP::scratch a problem of n rows needs: its padded rows with their
// constants, and padded copies of x and of the tolerances.
inline uint64_t sweep_scratch_size(uint64_t n) { return (padded_order(n) + kRowConstants) * n + 2 * padded_order(n); }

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
    // Working space of the sweeps, at least sweep_scratch_size(n) floats, kept by the caller
    // through one solve: the first sweep (k = 0) lays A, b and the bounds out in it, the later
    // ones reuse that.
    std::span<float> scratch;

    uint64_t size() const { return b.size(); }
    // Bounds of row i under the current iterate; a friction row follows its normal row.
    // Inline: every sweep asks it once per row.
    std::pair<float, float> get_bound(uint64_t i) const {
        const FrictionLink& link = friction[i];
        if (link.present != 0) {
            const float limit = x[link.normal_jacobi_index] * link.friction;
            return {-limit, limit};
        }
        return {lower[i], upper[i]};
    }
    // Projects every row into its bounds in row order (friction rows after their normal rows).
    // A row whose bounds are unusable is left out with x_i = 0; returns how many were.
    uint64_t clamp_x();
    // Every row with usable bounds meets its complementarity condition within `tolerance`
    // (velocity units) plus the float32 rounding of its own row product.
    bool satisfied_within(float tolerance) const;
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
    // |(A x + b)_i| within `tolerance` plus the rounding of the row product, for every row.
    bool satisfied_within(float tolerance) const;
    void assert_valid() const;
};

// Bounds that no value can meet: either is NaN, or lo > hi (a row builder's fault, or a
// friction row under a normal multiplier that diverged or went negative). Such a row is
// left out with impulse 0 instead of stopping the process.
inline bool bounds_unusable(float lo, float hi) { return !(lo <= hi); }

// A move of at most this many float32 units of the new value counts as no move: a sweep at
// the limit of float32 flips the last bits back and forth.
inline constexpr float kStallUnits = 2.0f;
inline bool within_float_resolution(float delta, float value) {
    return std::fabs(delta) <= kStallUnits * std::numeric_limits<float>::epsilon() * std::fabs(value);
}

// A row at rest may miss its condition by this many roundings of each of its terms (the
// products, the constant, and the few units of its own value a sweep cannot resolve).
inline constexpr float kRoundingUnits = 8.0f;
inline float rounding_allowance(uint64_t terms, float magnitude) {
    return kRoundingUnits * static_cast<float>(terms) * std::numeric_limits<float>::epsilon() * magnitude;
}

// How far w = (A x + b)_i misses the condition of a row with value x in [lo, hi]: 0 where it
// holds (w ≥ 0 at lo, w ≤ 0 at hi, anything when lo = hi, w = 0 inside), NaN for a NaN w.
inline float complementarity_violation(float w, float x, float lo, float hi) {
    const bool at_lower = x <= lo;
    const bool at_upper = x >= hi;
    if (at_lower && at_upper) return w == w ? 0.0f : w;
    if (at_lower) return w < 0.0f ? -w : (w == w ? 0.0f : w);
    if (at_upper) return w > 0.0f ? w : (w == w ? 0.0f : w);
    return w < 0.0f ? -w : w;
}

}  // namespace lin_eq_solver
