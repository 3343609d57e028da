#include "lin_eq_solver/step.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {

namespace {

// What one sweep saw of the rows it moved.
struct SweepTally {
    float max_delta = 0.0f;
    float sum_sq_delta = 0.0f;
    float max_abs_x = 0.0f;
    bool converged = true;
    bool stalled = true;
    uint64_t left_out = 0;

    void add(float delta, float tol, float x_new) {
        const float magnitude = std::fabs(delta);
        max_delta = magnitude > max_delta ? magnitude : max_delta;  // NaN never raises it
        sum_sq_delta += delta * delta;
        converged &= magnitude <= tol;
        stalled &= within_float_resolution(delta, x_new);
        const float size = std::fabs(x_new);
        max_abs_x = size > max_abs_x ? size : max_abs_x;
    }

    SweepResult finish(bool finite) {
        // Without this the vectoriser pairs the two sums, which sit side by side in the
        // result, and shuffles them in and out of one register on every row.
#if defined(__x86_64__)
        asm("" : "+x"(max_delta), "+x"(sum_sq_delta));
#endif
        SweepResult result;
        result.max_delta = max_delta;
        result.sum_sq_delta = sum_sq_delta;
        result.max_abs_x = max_abs_x;
        result.stalled = stalled;
        result.left_out = left_out;
        if (!finite) {
            result.outcome = SweepOutcome::NonFinite;
        } else {
            result.outcome = converged ? SweepOutcome::Converged : SweepOutcome::NotConverged;
        }
        return result;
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
float gauss_seidel_value(const LinearEquations& problem, uint64_t i) {
    const float diagonal = problem.a(i, i);
    const float inverse = 1.0f / diagonal;
    const float e = row_product(problem.a, problem.x, i);
    return (diagonal * problem.x[i] - problem.b[i] - e) * inverse;
}

// Four lanes of float32 (GCC vector extension): plain IEEE arithmetic per lane, so the
// same values with and without -march=native.
using F32x4 = float __attribute__((vector_size(16)));
static_assert(kSweepLanes == 8, "a padded row product runs two four-lane sums");

F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void store4(float* p, F32x4 v) { std::memcpy(p, &v, sizeof(v)); }

// The problem as the sweeps read it, in the caller's scratch: one record a row, row i's at
// rows + i * record, holding row i of A (zero past n) without its entry a_i,i−1, then the
// row's constants (RowConstant), so that a sweep walks one contiguous array; then x and the
// tolerances padded to stride (with 0 and +∞).
//
// Row i moves to (x_i − step_i (b_i + Σ_{j≠i−1} a_ij x_j)) − below_i x_i−1, with step_i =
// ω_i / a_ii and below_i = step_i a_i,i−1 (below_0 = 0): the first term needs nothing of the
// row just moved, so it is formed while that row is still being worked out, and only one
// product and one difference wait for it.
struct PackedRows {
    float* rows;
    float* x;
    float* tol;
    uint64_t stride;  // floats of A's row
    uint64_t record;  // floats of a row's record
};

// A row's constants, after its row of A. A friction row's bounds are ±x_normal · friction;
// other rows (normal = kNoNormal) keep lower and upper.
enum RowConstant : uint64_t { kB, kStep, kBelow, kLower, kUpper, kFriction, kNormal };
static_assert(kNormal < kRowConstants);
constexpr uint32_t kNoNormal = std::numeric_limits<uint32_t>::max();

PackedRows packed_rows(const MixedDLCP& problem) {
    const uint64_t n = problem.size();
    const uint64_t stride = padded_order(n);
    const uint64_t record = stride + kRowConstants;
    float* const rows = problem.scratch.data();
    float* const x = rows + record * n;
    return {rows, x, x + stride, stride, record};
}

// Lays A out row by row beside every row's constants: once a solve, since sweeps change only x.
template <class Factor>
PackedRows pack(const MixedDLCP& problem, Factor& factor) {
    const uint64_t n = problem.size();
    if (problem.scratch.size() < sweep_scratch_size(n)) {
        velor_utils::fatal(fmt::format(kSweepScratchTooSmall, problem.scratch.size(), n, sweep_scratch_size(n)));
    }
    const PackedRows packed = packed_rows(problem);
    const float* const values = problem.a.values.data();
    for (uint64_t i = 0; i < n; ++i) {
        float* const row = packed.rows + i * packed.record;
        if (problem.a.symmetric) {
            // Row i is column i, contiguous.
            std::copy_n(values + i * n, n, row);
        } else {
            for (uint64_t j = 0; j < n; ++j) row[j] = values[j * n + i];
        }
        // The padding, fewer than kSweepLanes floats, cleared by one fixed store: what it
        // writes past the padding is the row's constants, written below.
        static_assert(kRowConstants >= kSweepLanes);
        constexpr float kZeros[kSweepLanes] = {};
        std::memcpy(row + n, kZeros, sizeof kZeros);
        float* const constants = row + packed.stride;
        const float step = factor(i) / row[i];
        constants[kB] = problem.b[i];
        constants[kStep] = step;
        constants[kBelow] = i > 0 ? row[i - 1] * step : 0.0f;
        if (i > 0) row[i - 1] = 0.0f;
        const FrictionLink& link = problem.friction[i];
        const uint32_t normal = link.present != 0 ? static_cast<uint32_t>(link.normal_jacobi_index) : kNoNormal;
        constants[kLower] = problem.lower[i];
        constants[kUpper] = problem.upper[i];
        constants[kFriction] = link.friction;
        std::memcpy(constants + kNormal, &normal, sizeof(normal));
        std::fill(constants + kNormal + 1, constants + kRowConstants, 0.0f);
    }
    std::fill(packed.x + n, packed.x + packed.stride, 0.0f);
    std::copy_n(problem.tol.data(), n, packed.tol);
    std::fill(packed.tol + n, packed.tol + packed.stride, std::numeric_limits<float>::infinity());
    return packed;
}

F32x4 abs4(F32x4 v) {
    using U32x4 = uint32_t __attribute__((vector_size(16)));
    return reinterpret_cast<F32x4>(reinterpret_cast<U32x4>(v) & 0x7fffffffu);
}

// The lanes of a padded row product summed: lane l has summed columns l, l + 4, l + 8, ...
inline float sum_lanes(F32x4 low, F32x4 high) {
    const F32x4 half = low + high;
    const F32x4 quarter = half + __builtin_shufflevector(half, half, 2, 3, 0, 1);
    return quarter[0] + quarter[1];
}

enum class RowMove : uint8_t { Moved, LeftOut, NonFinite };

// Row i's value before its projection, given b_i + Σ_{j≠i−1} a_ij x_j and x_i−1 (see
// PackedRows); ω_i = 1 is Gauss-Seidel.
[[gnu::always_inline]] inline float relaxed_value(const float* constants, float x_old, float partial,
                                                  float previous) {
    return (x_old - partial * constants[kStep]) - constants[kBelow] * previous;
}

// Moves row i (see relaxed_value) into its bounds, friction rows' read from x, and writes
// the new value to x_i and `x_new`. A row whose bounds are unusable is left out: its value
// becomes 0 and it takes no part in the convergence test. Nothing is written for a
// non-finite move.
[[gnu::always_inline]] inline RowMove move_row(const float* constants, float* x, uint64_t i, float x_old,
                                               float partial, float previous, float& x_new) {
    const float value = relaxed_value(constants, x_old, partial, previous);
    if (!std::isfinite(value)) return RowMove::NonFinite;
    uint32_t normal;
    std::memcpy(&normal, constants + kNormal, sizeof(normal));
    float lo = constants[kLower];
    float hi = constants[kUpper];
    if (normal != kNoNormal) {
        const float limit = x[normal] * constants[kFriction];
        lo = -limit;
        hi = limit;
    }
    const bool usable = !bounds_unusable(lo, hi);
    x_new = usable ? std::min(std::max(value, lo), hi) : 0.0f;
    x[i] = x_new;
    return usable ? RowMove::Moved : RowMove::LeftOut;
}

// The same for a row with fixed, usable bounds, which reads nothing of x.
[[gnu::always_inline]] inline RowMove move_bounded_row(const float* constants, float x_old, float partial,
                                                       float previous, float& x_new) {
    const float value = relaxed_value(constants, x_old, partial, previous);
    if (!std::isfinite(value)) return RowMove::NonFinite;
    x_new = std::min(std::max(value, constants[kLower]), constants[kUpper]);
    return RowMove::Moved;
}

// Every row has fixed, usable bounds: no friction row, none to leave out.
bool only_bounded_rows(const PackedRows& packed, uint64_t n) {
    bool bounded = true;
    for (uint64_t i = 0; i < n; ++i) {
        const float* const constants = packed.rows + i * packed.record + packed.stride;
        uint32_t normal;
        std::memcpy(&normal, constants + kNormal, sizeof(normal));
        bounded &= normal == kNoNormal && !bounds_unusable(constants[kLower], constants[kUpper]);
    }
    return bounded;
}

// The tally of rows [0, count) from their values before and after, leaving out the rows
// whose bit is set in `left_out`.
SweepTally tally_rows(const float* before, const float* after, const float* tol, uint64_t count, uint64_t left_out) {
    SweepTally tally;
    for (uint64_t i = 0; i < count; ++i) {
        if ((left_out >> i & 1u) != 0) {
            ++tally.left_out;
        } else {
            tally.add(after[i] - before[i], tol[i], after[i]);
        }
    }
    return tally;
}

using I32x4 = int32_t __attribute__((vector_size(16)));

// v with lane `Lane` set to `value`, by a shuffle: a lane written through an index keeps v in
// memory.
template <uint64_t Lane>
F32x4 with_lane(F32x4 v, float value) {
    const F32x4 fill{value, value, value, value};
    if constexpr (Lane == 0) return __builtin_shufflevector(v, fill, 4, 1, 2, 3);
    if constexpr (Lane == 1) return __builtin_shufflevector(v, fill, 0, 5, 2, 3);
    if constexpr (Lane == 2) return __builtin_shufflevector(v, fill, 0, 1, 6, 3);
    if constexpr (Lane == 3) return __builtin_shufflevector(v, fill, 0, 1, 2, 7);
}

// The larger of lanes 0 and 2, and of 1 and 3, then the larger of those two.
inline float largest_lane(F32x4 v) {
    const F32x4 other = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    const F32x4 larger = other > v ? other : v;
    return larger[1] > larger[0] ? larger[1] : larger[0];
}

// Every lane of a comparison's mask is set.
inline bool every_lane(I32x4 mask) {
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<F32x4>(mask)) == 0xf;
#else
    const I32x4 pairs = mask & __builtin_shufflevector(mask, mask, 2, 3, 0, 1);
    return (pairs[0] & pairs[1]) != 0;
#endif
}

// A held sweep's full tally from its quads before and after.
template <uint64_t Quads>
[[gnu::always_inline]] inline SweepResult held_tally(const F32x4 (&held)[Quads], const F32x4 (&before)[Quads],
                                                   const float* tol) {
    const float stall = kStallUnits * std::numeric_limits<float>::epsilon();
    // The padding moves by 0 against a tolerance of +∞.
    F32x4 max_delta{};
    F32x4 sum_sq_delta{};
    F32x4 max_abs_x{};
    I32x4 converged = I32x4{} - 1;
    I32x4 stalled = I32x4{} - 1;
    for (uint64_t q = 0; q < Quads; ++q) {
        const F32x4 delta = held[q] - before[q];
        const F32x4 magnitude = abs4(delta);
        const F32x4 size = abs4(held[q]);
        max_delta = magnitude > max_delta ? magnitude : max_delta;  // NaN never raises it
        sum_sq_delta += delta * delta;
        max_abs_x = size > max_abs_x ? size : max_abs_x;
        converged &= magnitude <= load4(tol + 4 * q);
        stalled &= magnitude <= stall * size;
    }
    SweepTally tally;
    tally.max_delta = largest_lane(max_delta);
    tally.max_abs_x = largest_lane(max_abs_x);
    tally.sum_sq_delta = (sum_sq_delta[0] + sum_sq_delta[1]) + (sum_sq_delta[2] + sum_sq_delta[3]);
    tally.converged = every_lane(converged);
    tally.stalled = every_lane(stalled);
    return tally.finish(true);
}

// A run of sweeps over rows of `Quads` four-lane quads with x held in registers, within a
// sweep and from one sweep to the next: a row product reading x straight back from memory
// would wait, on every row, for the previous row's store to land (a wide load cannot take
// its data from a narrower pending store). Each sweep is judged from the quads before and
// after, four rows at a time; `last` is the last sweep's full tally. With `Bounded` (see
// only_bounded_rows) no row reads x, which then reaches the caller once, at the end.
// The caller promises more than 4 * (Quads - 1) rows when `Full`, at most that otherwise:
// only the last four rows walked ask whether they are there.
template <uint64_t Quads, bool Bounded, bool Full>
SweepRun run_held(const MixedDLCP& problem, const PackedRows& packed, uint64_t max_sweeps, SweepResult& last) {
    static_assert(Quads % 2 == 0 && Quads * 4 <= 64);
    // Quads that hold rows: without `Full` the last quad is padding, whose x and columns stay
    // +0, so it is not held; its product (+0 in every lane) is added as a constant.
    constexpr uint64_t live = Full ? Quads : Quads - 1;
    constexpr uint64_t walked = 4 * live;
    F32x4 held[live];
    for (uint64_t q = 0; q < live; ++q) held[q] = load4(packed.x + 4 * q);
    // The record's length is known here: the rows are walked with fixed steps.
    constexpr uint64_t stride = 4 * Quads;
    constexpr uint64_t record = stride + kRowConstants;
    // b_i + Σ_{j≠i−1} a_ij x_j of row i, over the held x.
    // Inline at every row, however many rows the walk below unrolls.
    auto partial = [&](uint64_t i) __attribute__((always_inline)) {
        const float* const row = packed.rows + i * record;
        F32x4 low = load4(row) * held[0];
        F32x4 high{};
        if constexpr (live > 1) high = load4(row + 4) * held[1];
#pragma GCC unroll 8
        for (uint64_t q = 2; q + 2 < Quads; q += 2) {
            low += load4(row + 4 * q) * held[q];
            high += load4(row + 4 * q + 4) * held[q + 1];
        }
        if constexpr (Quads > 2) {
            constexpr uint64_t q = Quads - 2;
            low += load4(row + 4 * q) * held[q];
            if constexpr (Full) {
                high += load4(row + 4 * q + 4) * held[q + 1];
            } else {
                high += F32x4{};  // a −0 lane becomes +0, as with the padding's product
            }
        }
        return row[stride + kB] + sum_lanes(low, high);
    };
    auto largest_x = [&] {
        F32x4 largest{};
        for (uint64_t q = 0; q < live; ++q) {
            const F32x4 size = abs4(held[q]);
            largest = size > largest ? size : largest;
        }
        return largest_lane(largest);
    };
    const uint64_t n = problem.size();
    float* const x = problem.x.data();
    // Through the padded copy: a lane picked by a counted index would keep the held x in
    // memory all along.
    auto hand_back = [&] {
        if constexpr (Bounded) {
            for (uint64_t q = 0; q < live; ++q) store4(packed.x + 4 * q, held[q]);
            std::copy_n(packed.x, n, x);
        }
    };
    const float stall = kStallUnits * std::numeric_limits<float>::epsilon();
    SweepRunRule rule(max_sweeps);
    while (true) {
        F32x4 before[live];
        for (uint64_t q = 0; q < live; ++q) before[q] = held[q];
        uint64_t left_out = 0;  // one bit a row
        float next = partial(0);  // held rows are never empty
        float previous = 0.0f;
        // Row by row with the row's index a constant, so that its lane of the held x is read
        // and written in registers. False once the rows are done or a move is not finite,
        // leaving i at the rows moved.
        uint64_t i = 0;
        auto move = [&]<uint64_t I>(std::integral_constant<uint64_t, I>) __attribute__((always_inline)) {
            i = I;
            if (I + 4 >= walked && I == n) return false;
            const float* const constants = packed.rows + I * record + stride;
            const float x_old = held[I / 4][I % 4];
            float x_new = 0.0f;
            const RowMove moved = Bounded ? move_bounded_row(constants, x_old, next, previous, x_new)
                                          : move_row(constants, x, I, x_old, next, previous, x_new);
            if (moved == RowMove::NonFinite) return false;
            if (moved == RowMove::LeftOut) left_out |= uint64_t{1} << I;
            // Row I + 1 leaves out x_I: its sum takes the held x before x_I joins it.
            if (I + 5 < walked || I + 1 < n) next = partial(I + 1);
            held[I / 4] = with_lane<I % 4>(held[I / 4], x_new);
            previous = x_new;
            i = I + 1;
            return true;
        };
        [&]<uint64_t... I>(std::index_sequence<I...>) {
            (move(std::integral_constant<uint64_t, I>{}) && ...);
        }(std::make_index_sequence<walked>{});
        if (i < n || left_out != 0) {
            // Rare: the rows one by one.
            hand_back();
            float old_values[4 * live];
            for (uint64_t q = 0; q < live; ++q) store4(old_values + 4 * q, before[q]);
            SweepTally tally = tally_rows(old_values, x, packed.tol, i, left_out);
            last = tally.finish(i == n);
            if (rule.ends(last)) return rule.run();
            continue;
        }
        // Only what the stop rule asks of the sweep (as held_tally forms it); the full tally
        // for the last sweep alone.
        F32x4 max_delta{};
        I32x4 converged = I32x4{} - 1;
        I32x4 stalled = I32x4{} - 1;
        for (uint64_t q = 0; q < live; ++q) {
            const F32x4 magnitude = abs4(held[q] - before[q]);
            max_delta = magnitude > max_delta ? magnitude : max_delta;
            converged &= magnitude <= load4(packed.tol + 4 * q);
            stalled &= magnitude <= stall * abs4(held[q]);
        }
        if (rule.ends_finite(largest_lane(max_delta), every_lane(converged), every_lane(stalled), 0, largest_x)) {
            last = held_tally(held, before, packed.tol);
            hand_back();
            return rule.run();
        }
    }
}

// The same sweep for rows too long to hold x in registers: x is read from its padded copy.
SweepResult sweep_from_memory(const MixedDLCP& problem, const PackedRows& packed) {
    SweepTally tally;
    const uint64_t n = problem.size();
    float* const x = problem.x.data();
    float previous = 0.0f;
    for (uint64_t i = 0; i < n; ++i) {
        const float* const row = packed.rows + i * packed.record;
        const float* const constants = row + packed.stride;
        F32x4 low = load4(row) * load4(packed.x);
        F32x4 high = load4(row + 4) * load4(packed.x + 4);
        for (uint64_t j = kSweepLanes; j < packed.stride; j += kSweepLanes) {
            low += load4(row + j) * load4(packed.x + j);
            high += load4(row + j + 4) * load4(packed.x + j + 4);
        }
        const float x_old = packed.x[i];
        float x_new = 0.0f;
        const RowMove move = move_row(constants, x, i, x_old, constants[kB] + sum_lanes(low, high), previous, x_new);
        if (move == RowMove::NonFinite) return tally.finish(false);
        if (move == RowMove::LeftOut) {
            ++tally.left_out;
        } else {
            tally.add(x_new - x_old, packed.tol[i], x_new);
        }
        packed.x[i] = x_new;
        previous = x_new;
    }
    return tally.finish(true);
}

SweepRun run_from_memory(const MixedDLCP& problem, const PackedRows& packed, uint64_t max_sweeps,
                         SweepResult& last) {
    SweepRunRule rule(max_sweeps);
    do {
        last = sweep_from_memory(problem, packed);
    } while (!rule.ends(last));
    return rule.run();
}

// The held run for the kind of rows (see only_bounded_rows) and their count (see run_held).
template <uint64_t Quads>
SweepRun run_held_kind(const MixedDLCP& problem, const PackedRows& packed, uint64_t max_sweeps, SweepResult& last,
                       bool bounded, bool full) {
    if (bounded) {
        return full ? run_held<Quads, true, true>(problem, packed, max_sweeps, last)
                    : run_held<Quads, true, false>(problem, packed, max_sweeps, last);
    }
    return full ? run_held<Quads, false, true>(problem, packed, max_sweeps, last)
                : run_held<Quads, false, false>(problem, packed, max_sweeps, last);
}

// Projected sweeps in row order (see move_row) from x as the caller holds it, on the rows
// laid out at k = 0, for at most `max_sweeps` (at least one). Each row product sums its
// lanes in one fixed order, so both kinds of run give the same floats.
template <class Factor>
SweepRun projected_run(MixedDLCP& problem, uint64_t k, uint64_t max_sweeps, Factor factor, SweepResult& last) {
    if (k == 0) problem.assert_valid();
    const PackedRows packed = k == 0 ? pack(problem, factor) : packed_rows(problem);
    std::copy_n(problem.x.data(), problem.size(), packed.x);
    const uint64_t n = problem.size();
    const bool bounded = packed.stride <= 40 && only_bounded_rows(packed, n);
    const bool full = n + 4 > packed.stride;
    switch (packed.stride) {
        case 8:
            return run_held_kind<2>(problem, packed, max_sweeps, last, bounded, full);
        case 16:
            return run_held_kind<4>(problem, packed, max_sweeps, last, bounded, full);
        case 24:
            return run_held_kind<6>(problem, packed, max_sweeps, last, bounded, full);
        case 32:
            return run_held_kind<8>(problem, packed, max_sweeps, last, bounded, full);
        case 40:
            return run_held_kind<10>(problem, packed, max_sweeps, last, bounded, full);
        default:
            return run_from_memory(problem, packed, max_sweeps, last);
    }
}

template <class Factor>
SweepResult projected_sweep(MixedDLCP& problem, uint64_t k, Factor factor) {
    SweepResult sweep;
    projected_run(problem, k, 1, factor, sweep);
    return sweep;
}

template <class Factor>
SweepRun projected_solve(MixedDLCP& problem, uint64_t max_sweeps, Factor factor) {
    if (max_sweeps == 0) return {};
    SweepResult last;
    return projected_run(problem, 0, max_sweeps, factor, last);
}

void check_relaxation(float omega) {
    if (!(omega >= 0.0f && omega <= 2.0f)) velor_utils::fatal(fmt::format(kRelaxationOutOfRange, omega));
}

}  // namespace

namespace {
float unrelaxed(uint64_t) { return 1.0f; }
}  // namespace

SweepResult GaussSeidel::step(MixedDLCP& problem, uint64_t k) const { return projected_sweep(problem, k, unrelaxed); }

SweepRun GaussSeidel::solve(MixedDLCP& problem, uint64_t max_sweeps) const {
    return projected_solve(problem, max_sweeps, unrelaxed);
}

SweepResult GaussSeidel::step(LinearEquations& problem, uint64_t k) const {
    if (k == 0) problem.assert_valid();
    SweepTally tally;
    for (uint64_t i = 0; i < problem.size(); ++i) {
        const float x_new = gauss_seidel_value(problem, i);
        const float delta = x_new - problem.x[i];
        problem.x[i] = x_new;
        tally.add(delta, problem.tol[i], x_new);
    }
    // A NaN move fails its tolerance: such a sweep is reported as not converged.
    return tally.finish(true);
}

SweepRun GaussSeidel::solve(LinearEquations& problem, uint64_t max_sweeps) const {
    SweepRunRule rule(max_sweeps);
    if (max_sweeps == 0) return rule.run();
    for (uint64_t k = 0; !rule.ends(step(problem, k)); ++k) {
    }
    return rule.run();
}

SoR::SoR(float omega) : omega_(omega) { check_relaxation(omega); }

SweepResult SoR::step(MixedDLCP& problem, uint64_t k) const {
    return projected_sweep(problem, k, [omega = omega_](uint64_t) { return omega; });
}

SweepRun SoR::solve(MixedDLCP& problem, uint64_t max_sweeps) const {
    return projected_solve(problem, max_sweeps, [omega = omega_](uint64_t) { return omega; });
}

RowKindSoR::RowKindSoR(uint64_t plain_rows, float omega, float friction_omega)
    : plain_rows_(plain_rows), omega_(omega), friction_omega_(friction_omega) {
    check_relaxation(omega);
    check_relaxation(friction_omega);
}

[[gnu::always_inline]] inline float RowKindSoR::factor(const MixedDLCP& problem, uint64_t i) const {
    if (i < plain_rows_) return 1.0f;
    return problem.friction[i].present != 0 ? friction_omega_ : omega_;
}

SweepResult RowKindSoR::step(MixedDLCP& problem, uint64_t k) const {
    return projected_sweep(problem, k, [this, &problem](uint64_t i) { return factor(problem, i); });
}

SweepRun RowKindSoR::solve(MixedDLCP& problem, uint64_t max_sweeps) const {
    return projected_solve(problem, max_sweeps, [this, &problem](uint64_t i) { return factor(problem, i); });
}

namespace detail {

SweepResult sor_sweep(MixedDLCP& problem, uint64_t k, RowFactor factor, const void* context) {
    return projected_sweep(problem, k, [factor, context](uint64_t i) { return factor(context, i); });
}

SweepRun sor_solve(MixedDLCP& problem, uint64_t max_sweeps, RowFactor factor, const void* context) {
    return projected_solve(problem, max_sweeps, [factor, context](uint64_t i) { return factor(context, i); });
}

}  // namespace detail

}  // namespace lin_eq_solver
