#include "lin_eq_solver/side_by_side.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "lin_eq_solver/step.hpp"
#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {

namespace {

constexpr uint64_t kLanes = kSideBySideLanes;
using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));

// Every vector of the laid-out rows starts on 16 bytes, so that a product can read its
// operand straight from memory.
constexpr uint64_t kAlign = 16;

F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, __builtin_assume_aligned(p, kAlign), sizeof(v));
    return v;
}

void store4(float* p, F32x4 v) { std::memcpy(__builtin_assume_aligned(p, kAlign), &v, sizeof(v)); }

I32x4 load_mask(const float* p) {
    I32x4 v;
    std::memcpy(&v, __builtin_assume_aligned(p, kAlign), sizeof(v));
    return v;
}

uint32_t load_index(const float* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

F32x4 select(I32x4 mask, F32x4 yes, F32x4 no) {
    return reinterpret_cast<F32x4>((mask & reinterpret_cast<I32x4>(yes)) | (~mask & reinterpret_cast<I32x4>(no)));
}

// Whether any lane of a mask is set.
bool any_lane(I32x4 mask) {
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<F32x4>(mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

F32x4 abs4(F32x4 v) {
    using U32x4 = uint32_t __attribute__((vector_size(16)));
    return reinterpret_cast<F32x4>(reinterpret_cast<U32x4>(v) & 0x7fffffffu);
}

// A row's constants, after its row of A, one four-lane vector each (lane l: problem l's).
// A friction lane's bounds are ±x[offset] · friction (offset: its normal row's x, lane l);
// `live` is set in the lanes where the row exists. `any_friction` (lane 0) is 1 when a lane
// of the row is a friction row.
enum LaneConstant : uint64_t {
    kB,
    kStep,
    kBelow,
    kLower,
    kUpper,
    kFriction,
    kFrictionMask,
    kNormalOffset,
    kLive,
    kAnyFriction,
    kTolerance,
    kLaneConstants
};

// The problems as the sweeps read them: one record a row, row i's at rows + i * record,
// holding column j of row i in floats [4 j, 4 j + 4) (lane l: problem l's a_ij), then the
// row's constants (its tolerance among them); then x, four lanes a row.
//
// Each lane sums its row product as the single problem's sweep does: column j joins
// accumulator j mod 8, and a lane's columns past its own padded order hold -0, which adds
// nothing even to a sum of -0. Row i's entry a_i,i−1 is 0 (it is applied through `below`,
// see step.cpp's PackedRows). A lane's rows past its own count are not live: they never move.
struct LaneRows {
    float* rows;
    float* x;
    uint64_t count;   // rows of the longest problem
    uint64_t stride;  // columns of a row
    uint64_t record;  // floats of a row's record
};

LaneRows lane_rows(std::span<float> scratch, uint64_t count) {
    const uint64_t stride = padded_order(count);
    const uint64_t record = (stride + kLaneConstants) * kLanes;
    const auto misalignment = reinterpret_cast<uintptr_t>(scratch.data()) % kAlign;
    float* const rows = scratch.data() + (misalignment == 0 ? 0 : (kAlign - misalignment) / sizeof(float));
    float* const x = rows + record * count;
    return {rows, x, count, stride, record};
}

template <class T>
void set_lane(float* record, uint64_t constant, uint64_t lane, T value) {
    static_assert(sizeof(T) == sizeof(float));
    std::memcpy(record + constant * kLanes + lane, &value, sizeof(value));
}

// Problem p's rows into lane `lane` (a lane without a problem is given none).
void pack_lane(const LaneRows& packed, const MixedDLCP* p, uint64_t lane) {
    const uint64_t n = p != nullptr ? p->size() : 0;
    const uint64_t own_stride = padded_order(n);
    const float* const values = p != nullptr ? p->a.values.data() : nullptr;
    for (uint64_t i = 0; i < packed.count; ++i) {
        float* const row = packed.rows + i * packed.record;
        float* const constants = row + packed.stride * kLanes;
        float* const column = row + lane;
        if (i < n) {
            if (p->a.symmetric) {
                for (uint64_t j = 0; j < n; ++j) column[j * kLanes] = values[i * n + j];
            } else {
                for (uint64_t j = 0; j < n; ++j) column[j * kLanes] = values[j * n + i];
            }
            if (i > 0) column[(i - 1) * kLanes] = 0.0f;
        }
        // Past the row's own columns (all of a row past the problem's rows) up to its padded order.
        for (uint64_t j = i < n ? n : 0; j < own_stride; ++j) column[j * kLanes] = 0.0f;
        for (uint64_t j = own_stride; j < packed.stride; ++j) column[j * kLanes] = -0.0f;
        if (i >= n) {
            for (uint64_t c = 0; c < kLaneConstants; ++c) set_lane(constants, c, lane, 0.0f);
            set_lane(constants, kNormalOffset, lane, static_cast<int32_t>(lane));
            // The padding never moves and passes every test.
            set_lane(constants, kTolerance, lane, std::numeric_limits<float>::infinity());
            continue;
        }
        const float step = 1.0f / values[i * n + i];
        const float below_entry = i == 0 ? 0.0f : (p->a.symmetric ? values[i * n + i - 1] : values[(i - 1) * n + i]);
        const FrictionLink& link = p->friction[i];
        const bool friction = link.present != 0;
        set_lane(constants, kB, lane, p->b[i]);
        set_lane(constants, kStep, lane, step);
        set_lane(constants, kBelow, lane, i > 0 ? below_entry * step : 0.0f);
        set_lane(constants, kLower, lane, p->lower[i]);
        set_lane(constants, kUpper, lane, p->upper[i]);
        set_lane(constants, kFriction, lane, link.friction);
        set_lane(constants, kFrictionMask, lane, friction ? int32_t{-1} : int32_t{0});
        const uint64_t normal = friction ? link.normal_jacobi_index : 0;
        set_lane(constants, kNormalOffset, lane, static_cast<int32_t>(normal * kLanes + lane));
        set_lane(constants, kLive, lane, int32_t{-1});
        set_lane(constants, kTolerance, lane, p->tol[i]);
        if (friction) constants[kAnyFriction * kLanes] = 1.0f;
    }
    for (uint64_t j = 0; j < packed.stride; ++j) packed.x[j * kLanes + lane] = j < n ? p->x[j] : 0.0f;
}

// b_i + Σ_{j≠i−1} a_ij x_j in every lane, summed as sum_lanes in step.cpp sums it.
template <uint64_t Stride>
[[gnu::always_inline]] inline F32x4 partial(const float* row, const float* x) {
#if defined(__x86_64__)
    // x's columns read at fixed offsets from one register: without this the compiler keeps
    // an address for each column, most of them on the stack.
    asm("" : "+r"(x));
#endif
    F32x4 acc[8];
    for (uint64_t k = 0; k < 8; ++k) acc[k] = load4(row + 4 * k) * load4(x + 4 * k);
#pragma GCC unroll 8
    for (uint64_t j = 8; j < Stride; j += 8) {
        for (uint64_t k = 0; k < 8; ++k) acc[k] += load4(row + 4 * (j + k)) * load4(x + 4 * (j + k));
    }
    const F32x4 sum = ((acc[0] + acc[4]) + (acc[2] + acc[6])) + ((acc[1] + acc[5]) + (acc[3] + acc[7]));
    return load4(row + Stride * kLanes + kB * kLanes) + sum;
}

// What one sweep tells each lane's stop rule: the tally of held_tally in step.cpp, each lane
// over its own rows, less the rows left out.
struct LaneSweep {
    F32x4 max_delta;   // NaN never raises it
    I32x4 converged;   // every row within its tolerance
    I32x4 stalled;     // no row moved beyond float32 resolution
    I32x4 non_finite;  // the lane met a non-finite move and stopped there
    I32x4 left_out;    // rows left out, negated
};

// One Gauss-Seidel sweep in the lanes set in `active`; see move_row in step.cpp for a row's move.
template <uint64_t Stride>
[[gnu::always_inline]] inline LaneSweep sweep_lanes(const LaneRows& packed, I32x4 active) {
    constexpr uint64_t record = (Stride + kLaneConstants) * kLanes;
    float* const x = packed.x;
    I32x4 running = active;  // active lanes that have met no non-finite move
    LaneSweep sweep{F32x4{}, I32x4{} - 1, I32x4{} - 1, I32x4{}, I32x4{}};
    F32x4 previous{};
    F32x4 next = partial<Stride>(packed.rows, x);
    const F32x4 largest_finite = F32x4{} + std::numeric_limits<float>::max();
    const F32x4 stall = F32x4{} + kStallUnits * std::numeric_limits<float>::epsilon();
    // Row i's move; the next row's sum is formed on the way unless `Last`.
    auto move = [&]<bool Last>(uint64_t i, std::bool_constant<Last>) __attribute__((always_inline)) {
        const float* const row = packed.rows + i * record;
        const float* const constants = row + Stride * kLanes;
        auto constant = [constants](uint64_t c) { return load4(constants + c * kLanes); };
        const F32x4 x_old = load4(x + i * kLanes);
        const F32x4 value = (x_old - next * constant(kStep)) - constant(kBelow) * previous;
        F32x4 lo = constant(kLower);
        F32x4 hi = constant(kUpper);
        if (load_index(constants + kAnyFriction * kLanes) != 0) {
            const float* const offsets = constants + kNormalOffset * kLanes;
            const F32x4 normal{x[load_index(offsets)], x[load_index(offsets + 1)], x[load_index(offsets + 2)],
                               x[load_index(offsets + 3)]};
            const F32x4 limit = normal * constant(kFriction);
            const I32x4 friction = load_mask(constants + kFrictionMask * kLanes);
            lo = select(friction, -limit, lo);
            hi = select(friction, limit, hi);
        }
        const I32x4 usable = lo <= hi;
        const F32x4 raised = value < lo ? lo : value;
        const F32x4 x_new = reinterpret_cast<F32x4>(usable & reinterpret_cast<I32x4>(hi < raised ? hi : raised));
        const I32x4 live = running & load_mask(constants + kLive * kLanes);
        const I32x4 moving = live & (abs4(value) <= largest_finite);
        running &= ~(live & ~moving);
        // Row i + 1 leaves out x_i: its sum takes x before x_i moves.
        if constexpr (!Last) next = partial<Stride>(row + record, x);
        const F32x4 stored = select(moving, x_new, x_old);
        store4(x + i * kLanes, stored);
        previous = x_new;
        F32x4 magnitude = abs4(stored - x_old);
        const I32x4 left_out = moving & ~usable;
        if (any_lane(left_out)) [[unlikely]] {
            // The tally leaves the row out: its move counts as none.
            sweep.left_out += left_out;
            magnitude = select(left_out, F32x4{}, magnitude);
        }
        sweep.max_delta = magnitude > sweep.max_delta ? magnitude : sweep.max_delta;
        sweep.converged &= magnitude <= constant(kTolerance);
        sweep.stalled &= magnitude <= stall * abs4(stored);
    };
    for (uint64_t i = 0; i + 1 < packed.count; ++i) move(i, std::false_type{});
    move(packed.count - 1, std::true_type{});
    sweep.non_finite = active & ~running;
    return sweep;
}

// The run: sweeps until every lane's stop rule has ended it.
template <uint64_t Stride>
void run_lanes(const LaneRows& packed, uint64_t problems, uint64_t max_sweeps, std::span<SweepRun> runs) {
    SweepRunRule rules[kLanes] = {SweepRunRule(max_sweeps), SweepRunRule(max_sweeps), SweepRunRule(max_sweeps),
                                  SweepRunRule(max_sweeps)};
    I32x4 active{};
    for (uint64_t l = 0; l < problems; ++l) active[l] = -1;
    // Lane l's largest |x|, asked for only by the plateau test.
    auto largest_x = [&packed](uint64_t l) {
        float largest = 0.0f;
        for (uint64_t i = 0; i < packed.count; ++i) {
            const float size = std::fabs(packed.x[i * kLanes + l]);
            largest = size > largest ? size : largest;
        }
        return largest;
    };
    while (any_lane(active)) {
        const LaneSweep sweep = sweep_lanes<Stride>(packed, active);
        for (uint64_t l = 0; l < problems; ++l) {
            if (active[l] == 0) continue;
            bool ends;
            if (sweep.non_finite[l] != 0) {
                SweepResult non_finite;
                non_finite.outcome = SweepOutcome::NonFinite;
                ends = rules[l].ends(non_finite);
            } else {
                ends = rules[l].ends_finite(sweep.max_delta[l], sweep.converged[l] != 0, sweep.stalled[l] != 0,
                                            static_cast<uint64_t>(-sweep.left_out[l]),
                                            [&largest_x, l] { return largest_x(l); });
            }
            if (ends) {
                active[l] = 0;
                runs[l] = rules[l].run();
            }
        }
    }
}

}  // namespace

uint64_t side_by_side_scratch_size(uint64_t rows) {
    const uint64_t stride = padded_order(rows);
    return ((stride + kLaneConstants) * rows + stride) * kLanes + kAlign / sizeof(float);
}

void solve_side_by_side(std::span<MixedDLCP* const> problems, uint64_t max_sweeps, std::span<SweepRun> runs,
                        std::span<float> scratch) {
    if (problems.size() > kLanes) velor_utils::fatal(fmt::format(kSideBySideTooMany, problems.size(), kLanes));
    if (runs.size() < problems.size()) velor_utils::fatal(kMatrixIndexOutOfBounds);
    if (max_sweeps == 0) {
        std::fill_n(runs.begin(), problems.size(), SweepRun{});
        return;
    }
    uint64_t count = 0;
    for (MixedDLCP* const p : problems) {
        p->assert_valid();
        count = std::max(count, p->size());
    }
    if (count == 0) {
        // Nothing to move: a sweep over no rows settles at once.
        for (uint64_t l = 0; l < problems.size(); ++l) {
            SweepRunRule rule(max_sweeps);
            rule.ends(SweepResult{});
            runs[l] = rule.run();
        }
        return;
    }
    if (count > kSideBySideMaxRows) velor_utils::fatal(fmt::format(kSideBySideTooLong, count));
    if (scratch.size() < side_by_side_scratch_size(count)) {
        velor_utils::fatal(fmt::format(kSweepScratchTooSmall, scratch.size(), count, side_by_side_scratch_size(count)));
    }
    const LaneRows packed = lane_rows(scratch, count);
    for (uint64_t i = 0; i < count; ++i)
        packed.rows[i * packed.record + (packed.stride + kAnyFriction) * kLanes] = 0.0f;
    for (uint64_t l = 0; l < kLanes; ++l) pack_lane(packed, l < problems.size() ? problems[l] : nullptr, l);
    switch (packed.stride) {
        case 8:
            run_lanes<8>(packed, problems.size(), max_sweeps, runs);
            break;
        case 16:
            run_lanes<16>(packed, problems.size(), max_sweeps, runs);
            break;
        case 24:
            run_lanes<24>(packed, problems.size(), max_sweeps, runs);
            break;
        case 32:
            run_lanes<32>(packed, problems.size(), max_sweeps, runs);
            break;
        case 40:
            run_lanes<40>(packed, problems.size(), max_sweeps, runs);
            break;
        case 48:
            run_lanes<48>(packed, problems.size(), max_sweeps, runs);
            break;
        case 56:
            run_lanes<56>(packed, problems.size(), max_sweeps, runs);
            break;
        case 64:
            run_lanes<64>(packed, problems.size(), max_sweeps, runs);
            break;
        default:
            velor_utils::fatal(fmt::format(kSideBySideTooLong, count));  // kSideBySideMaxRows keeps it out
    }
    for (uint64_t l = 0; l < problems.size(); ++l) {
        MixedDLCP& p = *problems[l];
        for (uint64_t j = 0; j < p.size(); ++j) p.x[j] = packed.x[j * kLanes + l];
    }
}

}  // namespace lin_eq_solver
