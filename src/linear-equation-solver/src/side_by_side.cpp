#include "lin_eq_solver/side_by_side.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__AVX512F__) && defined(__AVX512VL__)
#include <immintrin.h>
#endif

#include <fmt/format.h>

#include "lin_eq_solver/step.hpp"
#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {

namespace {

constexpr uint64_t kLanes = kSideBySideLanes;
using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));

// Every record of the laid-out rows starts on 64 bytes and every vector in it on 16, so that
// a product can read its operand straight from memory, four columns at a time where the
// lanes' x stay in registers.
constexpr uint64_t kAlign = 64;
constexpr uint64_t kVectorAlign = sizeof(F32x4);

F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, __builtin_assume_aligned(p, kVectorAlign), sizeof(v));
    return v;
}

void store4(float* p, F32x4 v) { std::memcpy(__builtin_assume_aligned(p, kVectorAlign), &v, sizeof(v)); }

I32x4 load_mask(const float* p) {
    I32x4 v;
    std::memcpy(&v, __builtin_assume_aligned(p, kVectorAlign), sizeof(v));
    return v;
}

uint32_t load_index(const float* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// `yes` where the mask is set, `no` where it is clear (every lane all ones or all zeros).
F32x4 select(I32x4 mask, F32x4 yes, F32x4 no) {
#if defined(__SSE4_1__)
    return __builtin_ia32_blendvps(no, yes, reinterpret_cast<F32x4>(mask));
#else
    return reinterpret_cast<F32x4>((mask & reinterpret_cast<I32x4>(yes)) | (~mask & reinterpret_cast<I32x4>(no)));
#endif
}

F32x4 bits_or(F32x4 a, F32x4 b) {
    return reinterpret_cast<F32x4>(reinterpret_cast<I32x4>(a) | reinterpret_cast<I32x4>(b));
}
F32x4 bits_xor(F32x4 a, F32x4 b) {
    return reinterpret_cast<F32x4>(reinterpret_cast<I32x4>(a) ^ reinterpret_cast<I32x4>(b));
}
F32x4 bits_and(I32x4 mask, F32x4 v) { return reinterpret_cast<F32x4>(mask & reinterpret_cast<I32x4>(v)); }

// Whether any lane of a mask is set.
bool any_lane(I32x4 mask) {
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<F32x4>(mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// lo > v ? lo : v and hi < v ? hi : v, lane by lane (a NaN v passes through, a NaN bound is
// passed over), as one instruction each: written as choices, the compiler makes of them a
// compare and a masked move, which puts two more steps on a row's chain.
F32x4 raise_to(F32x4 lo, F32x4 v) {
#if defined(__SSE__)
    return __builtin_ia32_maxps(lo, v);
#else
    return v < lo ? lo : v;
#endif
}

F32x4 lower_to(F32x4 hi, F32x4 v) {
#if defined(__SSE__)
    return __builtin_ia32_minps(hi, v);
#else
    return hi < v ? hi : v;
#endif
}

F32x4 abs4(F32x4 v) {
    using U32x4 = uint32_t __attribute__((vector_size(16)));
    return reinterpret_cast<F32x4>(reinterpret_cast<U32x4>(v) & 0x7fffffffu);
}

// A row's constants, after its row of A, one four-lane vector each (lane l: problem l's).
// Row i's bounds in every lane are lo = (limit ^ kNegate) | kLower and hi = limit | kUpper,
// with limit = normal · kFriction: a friction lane holds ±0 in kLower and kUpper (all bits
// clear), the sign bit in kNegate and its normal row's x in `normal`, so that lo = -limit and
// hi = limit as the single problem's bounds; any other lane holds +0 in `normal`, kFriction and
// kNegate, so that its bounds are kLower and kUpper to the bit. `normal` is read from the rows
// moved just before where kNormalBefore (row i − 1) or kNormalTwoBefore (row i − 2) is set in
// the lane; where some friction lane's normal is elsewhere, kFar (lane 0) is 1 and `normal` is
// gathered from x at kNormalOffset (a lane without friction reads the zero row after x).
// `live` is set in the lanes where the row exists. The sweep held in registers takes the bounds
// as lo = n · kHeldLower and hi = n · kHeldUpper: a friction lane holds -μ and μ there and n is
// its normal's x, any other lane its bounds, and n = 1, which leaves them as they are.
enum LaneConstant : uint64_t {
    kB,
    kStep,
    kBelow,
    kLower,
    kUpper,
    kFriction,
    kNegate,
    kNormalBefore,
    kNormalTwoBefore,
    kNormalOffset,
    kLive,
    kFar,
    kTolerance,
    kHeldLower,
    kHeldUpper,
    kLaneConstants
};
// Room for a row's constants: a whole number of 64-byte lines with the row's columns.
constexpr uint64_t kConstantSlots = 16;
static_assert(kLaneConstants <= kConstantSlots);

// The problems as the sweeps read them: one record a row, row i's at rows + i * record,
// holding column j of row i in floats [4 j, 4 j + 4) (lane l: problem l's a_ij), then the
// row's constants (its tolerance among them); then x, four lanes a row, and a row of zeros.
//
// Each lane sums its row product as the single problem's sweep does: column j joins
// accumulator j mod 8, and a lane's columns past its own padded order hold -0, which adds
// nothing even to a sum of -0. Row i's entry a_i,i−1 is 0 (it is applied through `below`,
// see step.cpp's PackedRows). A lane's rows past its own count are not live: they never move.
struct LaneRows {
    float* rows;
    float* x;
    float* tol;         // the rows' tolerances laid out as x (+∞ past a problem's rows)
    uint64_t count;     // rows of the longest problem
    uint64_t all_live;  // rows every problem has
    uint64_t stride;    // columns of a row
    uint64_t record;    // floats of a row's record
    bool far_normals;   // some friction row's normal is not one of the two rows before it
};

LaneRows lane_rows(std::span<float> scratch, uint64_t count) {
    const uint64_t stride = padded_order(count);
    const uint64_t record = (stride + kConstantSlots) * kLanes;
    const auto misalignment = reinterpret_cast<uintptr_t>(scratch.data()) % kAlign;
    float* const rows = scratch.data() + (misalignment == 0 ? 0 : (kAlign - misalignment) / sizeof(float));
    float* const x = rows + record * count;
    float* const tol = x + (stride + kAlign / sizeof(float) / kLanes) * kLanes;  // x, its zero row, to 64 bytes
    return {rows, x, tol, count, count, stride, record, false};
}

// Lane l of column j is lane j of rows[l]: four lanes' values of four columns turned into
// four columns of the lanes.
void transpose_into(float* out, const F32x4 (&rows)[kLanes]) {
    const F32x4 low01 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
    const F32x4 high01 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
    const F32x4 low23 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
    const F32x4 high23 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
    store4(out, __builtin_shufflevector(low01, low23, 0, 1, 4, 5));
    store4(out + 4, __builtin_shufflevector(low01, low23, 2, 3, 6, 7));
    store4(out + 8, __builtin_shufflevector(high01, high23, 0, 1, 4, 5));
    store4(out + 12, __builtin_shufflevector(high01, high23, 2, 3, 6, 7));
}

// Problem p's rows as its own sweep reads them, to `stride` columns: a_i,i−1 = 0, zero to its
// padded order, -0 beyond (all of a row past the problem's rows). The padding is the same in
// every row, so `row` takes it once (start_lane_row) and then each row in order
// (next_lane_row) writes only what changes: the row's entries, or zeros once past the last row.
void start_lane_row(const MixedDLCP* p, uint64_t stride, float* row) {
    const uint64_t own_stride = padded_order(p != nullptr ? p->size() : 0);
    std::fill(row, row + own_stride, 0.0f);
    std::fill(row + own_stride, row + stride, -0.0f);
}

void next_lane_row(const MixedDLCP* p, uint64_t i, float* row) {
    const uint64_t n = p != nullptr ? p->size() : 0;
    if (i < n) {
        const float* const values = p->a.values.data();
        if (p->a.symmetric) {
            std::copy_n(values + i * n, n, row);
        } else {
            for (uint64_t j = 0; j < n; ++j) row[j] = values[j * n + i];
        }
        if (i > 0) row[i - 1] = 0.0f;
    } else if (i == n) {
        std::fill(row, row + n, 0.0f);
    }
}

// Row i's constants of the four lanes (see LaneConstant), each built in a register and
// stored whole; a lane without a problem, or past its rows, holds zeros, an infinite
// tolerance and the zero row's offset: it never moves and passes every test. The lanes'
// steps 1/a_ii are one division (+∞ stands where a lane has no row, giving +0). Returns
// whether some friction lane's normal is not one of the two rows before it.
bool row_constants(const LaneRows& packed, const MixedDLCP* const (&lanes)[kLanes], uint64_t i, float* constants) {
    const float infinity = std::numeric_limits<float>::infinity();
    F32x4 b{}, below_entry{}, lower{}, upper{}, friction{}, held_lower{}, held_upper{};
    F32x4 diagonal{infinity, infinity, infinity, infinity};
    F32x4 tolerance = diagonal;
    I32x4 negate{}, normal_before{}, normal_two_before{}, live{};
    I32x4 normal_offset = I32x4{0, 1, 2, 3} + static_cast<int32_t>(packed.stride * kLanes);
    bool far = false;
#pragma GCC unroll 4
    for (uint64_t lane = 0; lane < kLanes; ++lane) {
        const MixedDLCP* const p = lanes[lane];
        if (p == nullptr || i >= p->size()) continue;
        const uint64_t n = p->size();
        const float* const values = p->a.values.data();
        diagonal[lane] = values[i * n + i];
        if (i > 0) below_entry[lane] = p->a.symmetric ? values[i * n + i - 1] : values[(i - 1) * n + i];
        b[lane] = p->b[i];
        live[lane] = -1;
        tolerance[lane] = p->tol[i];
        const FrictionLink& link = p->friction[i];
        if (link.present == 0) {
            lower[lane] = p->lower[i];
            upper[lane] = p->upper[i];
            held_lower[lane] = p->lower[i];
            held_upper[lane] = p->upper[i];
            continue;
        }
        const uint64_t normal = link.normal_jacobi_index;
        friction[lane] = link.friction;
        held_lower[lane] = -link.friction;
        held_upper[lane] = link.friction;
        negate[lane] = std::numeric_limits<int32_t>::min();
        normal_offset[lane] = static_cast<int32_t>(normal * kLanes + lane);
        if (normal + 1 == i) {
            normal_before[lane] = -1;
        } else if (normal + 2 == i) {
            normal_two_before[lane] = -1;
        } else {
            far = true;
        }
    }
    const F32x4 step = 1.0f / diagonal;
    auto put = [constants](uint64_t constant, auto v) {
        static_assert(sizeof(v) == sizeof(F32x4));
        std::memcpy(__builtin_assume_aligned(constants + constant * kLanes, kVectorAlign), &v, sizeof(v));
    };
    put(kB, b);
    put(kStep, step);
    put(kBelow, i > 0 ? below_entry * step : F32x4{});
    put(kLower, lower);
    put(kUpper, upper);
    put(kFriction, friction);
    put(kNegate, negate);
    put(kNormalBefore, normal_before);
    put(kNormalTwoBefore, normal_two_before);
    put(kNormalOffset, normal_offset);
    put(kLive, live);
    put(kFar, F32x4{far ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f});
    put(kTolerance, tolerance);
    put(kHeldLower, held_lower);
    put(kHeldUpper, held_upper);
    for (uint64_t constant = kLaneConstants; constant < kConstantSlots; ++constant) put(constant, F32x4{});
    return far;
}

// The problems' rows and x laid out in the lanes (lane l: problems[l], the others without a
// problem), a row at a time; x goes through the same transpose, then the zero row after it.
void pack_lanes(LaneRows& packed, std::span<MixedDLCP* const> problems) {
    const MixedDLCP* lanes[kLanes];
    for (uint64_t l = 0; l < kLanes; ++l) lanes[l] = l < problems.size() ? problems[l] : nullptr;
    alignas(kAlign) float rows[kLanes][kSideBySideMaxRows];
    auto transpose_rows = [&rows](float* out, uint64_t columns) {
        for (uint64_t j = 0; j < columns; j += 4) {
            const F32x4 group[kLanes] = {load4(rows[0] + j), load4(rows[1] + j), load4(rows[2] + j),
                                         load4(rows[3] + j)};
            transpose_into(out + j * kLanes, group);
        }
    };
    for (uint64_t l = 0; l < kLanes; ++l) start_lane_row(lanes[l], packed.stride, rows[l]);
    for (uint64_t i = 0; i < packed.count; ++i) {
        float* const record = packed.rows + i * packed.record;
        float* const constants = record + packed.stride * kLanes;
        for (uint64_t l = 0; l < kLanes; ++l) next_lane_row(lanes[l], i, rows[l]);
        transpose_rows(record, packed.stride);
        packed.far_normals |= row_constants(packed, lanes, i, constants);
    }
    for (uint64_t l = 0; l < kLanes; ++l) {
        const uint64_t n = lanes[l] != nullptr ? lanes[l]->size() : 0;
        if (n > 0) std::copy_n(lanes[l]->x.data(), n, rows[l]);
        std::fill(rows[l] + n, rows[l] + packed.stride, 0.0f);
    }
    transpose_rows(packed.x, packed.stride);
    for (uint64_t l = 0; l < kLanes; ++l) {
        const uint64_t n = lanes[l] != nullptr ? lanes[l]->size() : 0;
        if (n > 0) std::copy_n(lanes[l]->tol.data(), n, rows[l]);
        std::fill(rows[l] + n, rows[l] + packed.stride, std::numeric_limits<float>::infinity());
    }
    transpose_rows(packed.tol, packed.stride);
    store4(packed.x + packed.stride * kLanes, F32x4{});
}

// b_i + Σ_{j≠i−1} a_ij x_j in every lane, summed as sum_lanes in step.cpp sums it.
template <uint64_t Stride>
[[gnu::always_inline]] inline F32x4 partial(const float* row, const float* x) {
#if defined(__x86_64__)
    // The row's and x's columns read at fixed offsets from one register each: without this
    // the compiler keeps an address for each column, most of them on the stack.
    asm("" : "+r"(x), "+r"(row));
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
    constexpr uint64_t record = (Stride + kConstantSlots) * kLanes;
    float* const x = packed.x;
    I32x4 running = active;  // active lanes that have met no non-finite move
    LaneSweep sweep{F32x4{}, I32x4{} - 1, I32x4{} - 1, I32x4{}, I32x4{}};
    // The x of the last two rows moved (what x holds there).
    F32x4 previous{};
    F32x4 two_before{};
    F32x4 next = partial<Stride>(packed.rows, x);
    const F32x4 largest_finite = F32x4{} + std::numeric_limits<float>::max();
    const F32x4 stall = F32x4{} + kStallUnits * std::numeric_limits<float>::epsilon();
    // Row i's move; the next row's sum is formed on the way unless `Last`. `AllLive`: every
    // problem has row i.
    auto move = [&]<bool Last, bool AllLive>(uint64_t i, std::bool_constant<Last>, std::bool_constant<AllLive>)
        __attribute__((always_inline)) {
        const float* const row = packed.rows + i * record;
        const float* const constants = row + Stride * kLanes;
        auto constant = [constants](uint64_t c) { return load4(constants + c * kLanes); };
        auto mask = [constants](uint64_t c) { return load_mask(constants + c * kLanes); };
        const F32x4 x_old = load4(x + i * kLanes);
        const F32x4 value = (x_old - next * constant(kStep)) - constant(kBelow) * previous;
        F32x4 normal;
        if (load_index(constants + kFar * kLanes) != 0) [[unlikely]] {
            const float* const offsets = constants + kNormalOffset * kLanes;
            normal = F32x4{x[load_index(offsets)], x[load_index(offsets + 1)], x[load_index(offsets + 2)],
                           x[load_index(offsets + 3)]};
        } else {
            normal = bits_or(bits_and(mask(kNormalBefore), previous), bits_and(mask(kNormalTwoBefore), two_before));
        }
        const F32x4 limit = normal * constant(kFriction);
        const F32x4 lo = bits_or(bits_xor(limit, constant(kNegate)), constant(kLower));
        const F32x4 hi = bits_or(limit, constant(kUpper));
        const I32x4 usable = lo <= hi;
        const F32x4 x_new = bits_and(usable, lower_to(hi, raise_to(lo, value)));
        const I32x4 finite = abs4(value) <= largest_finite;
        I32x4 moving;
        if constexpr (AllLive) {
            moving = running & finite;
            running = moving;
        } else {
            const I32x4 live = running & mask(kLive);
            moving = live & finite;
            running &= ~(live & ~moving);
        }
        // Row i + 1 leaves out x_i: its sum takes x before x_i moves.
        if constexpr (!Last) next = partial<Stride>(row + record, x);
        const F32x4 stored = select(moving, x_new, x_old);
        store4(x + i * kLanes, stored);
        two_before = previous;
        previous = stored;  // x_new wherever the next row moves
        // The tally leaves a row left out: its move counts as none.
        const I32x4 left_out = moving & ~usable;
        sweep.left_out += left_out;
        const F32x4 magnitude = bits_and(~left_out, abs4(stored - x_old));
        sweep.max_delta = magnitude > sweep.max_delta ? magnitude : sweep.max_delta;
        sweep.converged &= magnitude <= constant(kTolerance);
        sweep.stalled &= magnitude <= stall * abs4(stored);
    };
    const uint64_t last = packed.count - 1;
    const uint64_t all_live = std::min(packed.all_live, last);
    uint64_t i = 0;
    for (; i < all_live; ++i) move(i, std::false_type{}, std::true_type{});
    for (; i < last; ++i) move(i, std::false_type{}, std::false_type{});
    move(last, std::true_type{}, std::false_type{});
    sweep.non_finite = active & ~running;
    return sweep;
}

#if defined(__AVX512F__) && defined(__AVX512VL__)
// With AVX-512 the lanes' x of up to kHeldStride rows stay in registers through a sweep, four
// rows of the four lanes a register: a row's product then reads only its row, four columns at
// a time, and the next rows read x_i from the register it was moved in, not through memory.
constexpr uint64_t kHeldStride = 32;
using F32x16 = float __attribute__((vector_size(64)));

F32x16 load16(const float* p) {
    F32x16 v;
    std::memcpy(&v, __builtin_assume_aligned(p, kAlign), sizeof(v));
    return v;
}

void store16(float* p, F32x16 v) { std::memcpy(__builtin_assume_aligned(p, kAlign), &v, sizeof(v)); }

// The lanes set in a mask of whole lanes.
__mmask8 lanes_set(I32x4 mask) {
    return _mm_test_epi32_mask(reinterpret_cast<__m128i>(mask), reinterpret_cast<__m128i>(mask));
}

// lanes_set of a mask read from memory, tested against all bits so that the read is the test's operand.
__mmask8 lanes_set_in(I32x4 mask) { return _mm_test_epi32_mask(_mm_set1_epi32(-1), reinterpret_cast<__m128i>(mask)); }

// Lane groups 0 and 1, and 2 and 3, of a register. The extracts are the zero-masked forms
// with every lane kept: the plain ones start from an undefined value, which builds with
// little optimisation warn of.
constexpr __mmask8 kAll = 0xff;
using F32x8 = float __attribute__((vector_size(32)));
F32x8 lower_half(F32x16 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7); }
F32x8 upper_half(F32x16 v) { return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll, _mm512_castps_pd(v), 1)); }

// Lane group G (four floats) of a register.
template <int G>
F32x4 group(F32x16 v) {
    return _mm512_maskz_extractf32x4_ps(kAll, v, G);
}

// partial() on x held in registers: register m holds columns 4m to 4m + 3, so the even
// registers' products are accumulators 0 to 3 and the odd ones' 4 to 7, summed in the same
// order and reduced in the same tree.
template <uint64_t Stride>
[[gnu::always_inline]] inline F32x4 held_partial(const float* row, const F32x16 (&x)[Stride / 4]) {
    F32x16 low = load16(row) * x[0];
    F32x16 high = load16(row + 16) * x[1];
    for (uint64_t m = 2; m < Stride / 4; m += 2) {
        low += load16(row + 16 * m) * x[m];
        high += load16(row + 16 * (m + 1)) * x[m + 1];
    }
    const F32x16 pairs = low + high;  // accumulators k and k + 4 in lane group k
    const F32x8 halves = lower_half(pairs) + upper_half(pairs);
    const F32x4 sum = __builtin_shufflevector(halves, halves, 0, 1, 2, 3) + _mm256_extractf128_ps(halves, 1);
    return load4(row + Stride * kLanes + kB * kLanes) + sum;
}

// held_partial() where column D's x in the registers is stale and `x_d` holds it: every
// product but column D's is ready before x_d, so column D joins its accumulator and the
// reduction tree in four-lane steps, in the same order, and only those steps wait for x_d.
template <uint64_t Stride, uint64_t D>
[[gnu::always_inline]] inline F32x4 chained_partial(const float* row, const F32x16 (&x)[Stride / 4], F32x4 x_d) {
    constexpr uint64_t kChunk = D % 4;     // lane group of column D in its register
    constexpr uint64_t kHigh = D % 8 / 4;  // accumulators 4 to 7 (odd registers)
    constexpr uint64_t kPlace = D / 8;     // column D's turn in its accumulator
    constexpr uint64_t kTurns = Stride / 8;
    F32x16 products[Stride / 4];
    for (uint64_t m = 0; m < Stride / 4; ++m) products[m] = load16(row + 16 * m) * x[m];
    // The sums of the accumulators, and of column D's before its turn (the same adds, lane by lane).
    F32x16 low = products[0];
    F32x16 high = products[1];
    F32x16 before = kHigh == 0 ? low : high;
    for (uint64_t m = 2; m < Stride / 4; m += 2) {
        low += products[m];
        high += products[m + 1];
        if (m / 2 + 1 == kPlace) before = kHigh == 0 ? low : high;
    }
    auto turn = [&products](auto q) { return group<kChunk>(products[2 * q + kHigh]); };
    F32x4 own = load4(row + 4 * D) * x_d;
    if constexpr (kPlace > 0) own = group<kChunk>(before) + own;
    [&]<uint64_t... Q>(std::integer_sequence<uint64_t, Q...>) __attribute__((always_inline)) {
        ((own += turn(std::integral_constant<uint64_t, kPlace + 1 + Q>{})), ...);
    }
    (std::make_integer_sequence<uint64_t, kTurns - 1 - kPlace>{});
    const F32x4 other = group<kChunk>(kHigh == 0 ? high : low);
    const F32x4 pair = kHigh == 0 ? own + other : other + own;
    const F32x16 pairs = low + high;
    const F32x4 partner = group<(kChunk ^ 2)>(pairs);
    const F32x4 half = kChunk < 2 ? pair + partner : partner + pair;
    // The other half of the tree: pairs kChunk ^ 1 and kChunk ^ 3, the lower first.
    const F32x4 rest = group<(kChunk ^ 1) & 1>(pairs) + group<((kChunk ^ 1) & 1) + 2>(pairs);
    const F32x4 sum = kChunk % 2 == 0 ? half + rest : rest + half;
    return load4(row + Stride * kLanes + kB * kLanes) + sum;
}

// sweep_lanes out of line, for a held sweep that has to be taken again.
template <uint64_t Stride>
[[gnu::noinline]] LaneSweep sweep_lanes_again(const LaneRows& packed, I32x4 active) {
    return sweep_lanes<Stride>(packed, active);
}

// sweep_lanes with x held in registers, every row at a fixed place; no row's normal is far.
// The rows' count is known up to its last four: a sweep runs rows [0, Head) and then one of
// four tails, so that no row tests whether it is the last.
//
// No row masks the lanes: every lane moves every row. A row past a lane's own rows has zero
// entries, b and bounds, and its x is +0, so that it stays +0 while the lane's x are finite; a
// lane whose run has ended gets its x back at the sweep's end. Where an active lane meets a
// non-finite move or a row to leave out (bounds that are not lo <= hi), which no row acts on,
// the lanes' x before the sweep are still in memory and the sweep is taken again by
// sweep_lanes, which stops the lane or leaves the row out. The finiteness test is the sum of
// every row's unprojected move: finite exactly when each of them is (an overflow of the sum
// only sends the sweep the slow way).
template <uint64_t Stride>
struct HeldSweep {
    static constexpr uint64_t kRecord = (Stride + kConstantSlots) * kLanes;
    const LaneRows& packed;
    const float* const rows_;
    const float* const x_before;  // the lanes' x as the sweep found them
    I32x4 active;
    F32x16 x[Stride / 4];
    LaneSweep sweep{F32x4{}, I32x4{} - 1, I32x4{} - 1, I32x4{}, I32x4{}};
    F32x4 previous{};  // the x of the last two rows moved
    F32x4 two_before{};
    F32x4 next;              // the sum of the row to move
    F32x4 pending{};         // the x of the last row moved, not yet in `x`
    F32x4 moves{};           // the sum of the rows' unprojected moves
    __mmask8 usable = 0xff;  // the lanes whose every row's bounds were usable

    [[gnu::always_inline]] HeldSweep(const LaneRows& lanes_rows, I32x4 lanes)
        : packed(lanes_rows), rows_(lanes_rows.rows), x_before(lanes_rows.x), active(lanes) {
        for (uint64_t m = 0; m < Stride / 4; ++m) x[m] = load16(x_before + 16 * m);
        next = held_partial<Stride>(rows_, x);
    }

    // Row I's move, then row I + 1's sum unless `Last`.
    template <uint64_t I, bool Last>
    [[gnu::always_inline]] void move() {
        const float* const row = rows_ + I * kRecord;
        const float* const constants = row + Stride * kLanes;
        auto constant = [constants](uint64_t c) { return load4(constants + c * kLanes); };
        const F32x4 x_old = load4(x_before + I * kLanes);
        const F32x4 value = (x_old - next * constant(kStep)) - constant(kBelow) * previous;
        moves += value;
        // The bounds (see LaneConstant) as products: -limit as x · (-μ), which rounds to the
        // same float, and a bound times 1 is that bound.
        const __mmask8 two = lanes_set_in(load_mask(constants + kNormalTwoBefore * kLanes));
        const __mmask8 before = lanes_set_in(load_mask(constants + kNormalBefore * kLanes));
        const F32x4 normal = _mm_mask_blend_ps(before, _mm_mask_blend_ps(two, F32x4{} + 1.0f, two_before), previous);
        const F32x4 lo = normal * constant(kHeldLower);
        const F32x4 hi = normal * constant(kHeldUpper);
        usable &= _mm_cmp_ps_mask(lo, hi, _CMP_LE_OQ);
        const F32x4 moved = lower_to(hi, raise_to(lo, value));
        // Row i + 1 leaves out x_i: its sum takes x before x_i moves. Its x_i−1 is read from
        // the chain's register, and enters the held registers only after.
        if constexpr (!Last) {
            if constexpr (I == 0) {
                next = held_partial<Stride>(row + kRecord, x);
            } else {
                next = chained_partial<Stride, I - 1>(row + kRecord, x, previous);
            }
        }
        if constexpr (I > 0) x[(I - 1) / 4] = _mm512_insertf32x4(x[(I - 1) / 4], pending, (I - 1) % 4);
        pending = moved;
        two_before = previous;
        previous = moved;
    }

    // Rows [From, To), the last of them the sweep's last if `Ends`.
    template <uint64_t From, uint64_t To, bool Ends>
    [[gnu::always_inline]] void rows() {
        [this]<uint64_t... I>(std::integer_sequence<uint64_t, I...>) __attribute__((always_inline)) {
            (move < From + I, Ends && From + I + 1 == To > (), ...);
        }
        (std::make_integer_sequence<uint64_t, To - From>{});
    }

    template <uint64_t End>
    [[gnu::always_inline]] LaneSweep end() {
        x[(End - 1) / 4] = _mm512_insertf32x4(x[(End - 1) / 4], pending, (End - 1) % 4);
        const I32x4 finite = abs4(moves) <= F32x4{} + std::numeric_limits<float>::max();
        const I32x4 kept_rows = finite & reinterpret_cast<I32x4>(_mm_movm_epi32(usable));
        if (any_lane(active & ~kept_rows)) [[unlikely]]
            return sweep_lanes_again<Stride>(packed, active);
        // Lane l of register m is bit 4g + l: the lanes of row 4m + g.
        const auto kept = static_cast<__mmask16>(lanes_set(active) * 0x1111u);
        for (uint64_t m = 0; m < Stride / 4; ++m) x[m] = _mm512_mask_blend_ps(kept, load16(x_before + 16 * m), x[m]);
        tally();
        for (uint64_t m = 0; m < Stride / 4; ++m) store16(packed.x + 16 * m, x[m]);
        return sweep;
    }

    // The tally of sweep_lanes from x before (still in memory) and after the sweep: every
    // test is one of each row alone, so their order does not matter. No row was left out.
    [[gnu::always_inline]] void tally() {
        using I32x16 = int32_t __attribute__((vector_size(64)));
        const F32x16 stall = F32x16{} + kStallUnits * std::numeric_limits<float>::epsilon();
        F32x16 largest{};
        __mmask16 converged = 0xffff;
        __mmask16 stalled = 0xffff;
        for (uint64_t m = 0; m < Stride / 4; ++m) {
            const F32x16 magnitude =
                reinterpret_cast<F32x16>(reinterpret_cast<I32x16>(x[m] - load16(x_before + 16 * m)) & 0x7fffffff);
            largest = magnitude > largest ? magnitude : largest;
            converged &= _mm512_cmp_ps_mask(magnitude, load16(packed.tol + 16 * m), _CMP_LE_OQ);
            const F32x16 size = reinterpret_cast<F32x16>(reinterpret_cast<I32x16>(x[m]) & 0x7fffffff);
            stalled &= _mm512_cmp_ps_mask(magnitude, stall * size, _CMP_LE_OQ);
        }
        // Lane group g of a register holds the lanes of its rows 4m + g.
        const F32x4 largest_of[4] = {group<0>(largest), group<1>(largest), group<2>(largest), group<3>(largest)};
        for (const F32x4 part : largest_of) sweep.max_delta = part > sweep.max_delta ? part : sweep.max_delta;
        auto per_lane = [](__mmask16 rows) {
            const unsigned lanes = rows & rows >> 4 & rows >> 8 & rows >> 12 & 0xfu;
            return reinterpret_cast<I32x4>(_mm_movm_epi32(static_cast<__mmask8>(lanes)));
        };
        sweep.converged = per_lane(converged);
        sweep.stalled = per_lane(stalled);
    }

    template <uint64_t Head>
    [[gnu::always_inline]] LaneSweep run() {
        rows<0, Head, false>();
        switch (packed.count - Head) {
            case 1:
                rows<Head, Head + 1, true>();
                return end<Head + 1>();
            case 2:
                rows<Head, Head + 2, true>();
                return end<Head + 2>();
            case 3:
                rows<Head, Head + 3, true>();
                return end<Head + 3>();
            default:
                rows<Head, Head + 4, true>();
                return end<Head + 4>();
        }
    }
};

template <uint64_t Stride>
[[gnu::always_inline]] inline LaneSweep sweep_held(const LaneRows& packed, I32x4 active) {
    HeldSweep<Stride> held(packed, active);
    // A stride holds from Stride − 7 to Stride rows.
    if (packed.count <= Stride - 4) return held.template run<Stride - 8>();
    return held.template run<Stride - 4>();
}
#endif

// Every lane's largest |x| (NaN never wins). Out of line: only the plateau test asks for it,
// and inlined its loop would take registers from the sweeps around it.
[[gnu::noinline]] F32x4 lanes_largest_x(const LaneRows& packed) {
    F32x4 largest{};
    // largest raised to |x|, lane by lane: a NaN |x|, in the bound's place, is passed over.
    for (uint64_t i = 0; i < packed.count; ++i) largest = raise_to(abs4(load4(packed.x + i * kLanes)), largest);
    return largest;
}

// Every lane set in `active` is set in `mask`.
bool covers(I32x4 mask, I32x4 active) { return !any_lane(active & ~mask); }

// The run: sweeps until every lane's stop rule has ended it. A sweep that ends no lane and
// sets a new low of every active lane's largest move (the usual sweep of a long run) is
// counted for all lanes at once and handed to their rules when a sweep needs them.
template <uint64_t Stride>
void run_lanes(const LaneRows& packed, uint64_t problems, uint64_t max_sweeps, std::span<SweepRun> runs) {
    SweepRunRule rules[kLanes] = {SweepRunRule(max_sweeps), SweepRunRule(max_sweeps), SweepRunRule(max_sweeps),
                                  SweepRunRule(max_sweeps)};
    I32x4 active{};
    for (uint64_t l = 0; l < problems; ++l) active[l] = -1;
    // Each lane's lowest largest move, as its rule's plateau test keeps it.
    F32x4 lowest = F32x4{} + std::numeric_limits<float>::infinity();
    uint64_t swept = 0;  // sweeps of the lanes still active, which started together
    uint64_t held = 0;   // sweeps not yet handed to the rules
    F32x4 held_delta{};  // the last of them's largest moves
    // The four-lane sweep where some friction row's normal is far, and from the first sweep that
    // leaves a row out on: a held sweep would only be taken again.
    // Unused where the held sweep is not built (no AVX-512), which clang warns of.
    [[maybe_unused]] bool four_lane = packed.far_normals;
    auto sweep_once = [&](I32x4 lanes) __attribute__((always_inline)) {
#if defined(__AVX512F__) && defined(__AVX512VL__)
        if constexpr (Stride <= kHeldStride) {
            if (!four_lane) {
                const LaneSweep sweep = sweep_held<Stride>(packed, lanes);
                four_lane = any_lane(lanes & (sweep.left_out != 0));
                return sweep;
            }
        }
#endif
        return sweep_lanes<Stride>(packed, lanes);
    };
    while (any_lane(active)) {
        const LaneSweep sweep = sweep_once(active);
        ++swept;
        const I32x4 new_low = sweep.max_delta < lowest;
        const I32x4 plain = new_low & ~sweep.converged & ~sweep.stalled & ~sweep.non_finite & (sweep.left_out == 0);
        lowest = select(new_low & ~sweep.non_finite, sweep.max_delta, lowest);
        if (swept < max_sweeps && covers(plain, active)) {
            ++held;
            held_delta = sweep.max_delta;
            continue;
        }
        // The plateau test's largest |x| of every lane, found once for the sweep's rules that ask.
        F32x4 largest_x{};
        bool largest_x_found = false;
        auto lane_largest_x = [&](uint64_t l) {
            if (!largest_x_found) {
                largest_x = lanes_largest_x(packed);
                largest_x_found = true;
            }
            return largest_x[l];
        };
        for (uint64_t l = 0; l < problems; ++l) {
            if (active[l] == 0) continue;
            if (held > 0) rules[l].pass_new_lows(held, held_delta[l]);
            bool ends;
            if (sweep.non_finite[l] != 0) {
                SweepResult non_finite;
                non_finite.outcome = SweepOutcome::NonFinite;
                ends = rules[l].ends(non_finite);
            } else {
                ends = rules[l].ends_finite(sweep.max_delta[l], sweep.converged[l] != 0, sweep.stalled[l] != 0,
                                            static_cast<uint64_t>(-sweep.left_out[l]),
                                            [&lane_largest_x, l] { return lane_largest_x(l); });
            }
            if (ends) {
                active[l] = 0;
                runs[l] = rules[l].run();
            }
        }
        held = 0;
    }
}

}  // namespace

uint64_t side_by_side_scratch_size(uint64_t rows) {
    const uint64_t stride = padded_order(rows);
    return ((stride + kConstantSlots) * rows + 2 * stride + kAlign / sizeof(float) / kLanes) * kLanes +
           kAlign / sizeof(float);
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
    LaneRows packed = lane_rows(scratch, count);
    pack_lanes(packed, problems);
    for (MixedDLCP* const p : problems) packed.all_live = std::min(packed.all_live, p->size());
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
