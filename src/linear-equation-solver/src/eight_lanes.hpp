#pragma once

// Eight lanes of float32 for the sweeps' row products and tallies: plain IEEE arithmetic per
// lane, lanes 0-3 and 4-7 holding what two four-lane vectors would, so that the values are the
// same with and without -march=native. With AVX they are one GCC vector (one register, one
// instruction an operation); without it an eight-lane GCC vector would live in memory, so they
// are two four-lane halves, which lower to the SSE operations of two four-lane vectors.
// Internal to the solver's sources: every function here is inlined.

#include <cstdint>
#include <cstring>
#include <utility>

namespace lin_eq_solver::lanes {

using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));

// Loads and stores of vectors starting on `Align` bytes: with 16, an SSE product can read its
// operand straight from memory.
template <uint64_t Align = alignof(float)>
F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, __builtin_assume_aligned(p, Align), sizeof(v));
    return v;
}

template <uint64_t Align = alignof(float)>
void store4(float* p, F32x4 v) {
    std::memcpy(__builtin_assume_aligned(p, Align), &v, sizeof(v));
}

inline F32x4 abs4(F32x4 v) {
    using U32x4 = uint32_t __attribute__((vector_size(16)));
    return reinterpret_cast<F32x4>(reinterpret_cast<U32x4>(v) & 0x7fffffffu);
}

// v with lane `Lane` set to `value`, by a shuffle: a lane written through an index keeps v in
// memory.
template <uint64_t Lane>
F32x4 with_lane(F32x4 v, float value) {
    const F32x4 fill{value, value, value, value};
    return [&]<int... L>(std::integer_sequence<int, L...>) {
        return __builtin_shufflevector(v, fill, (L == static_cast<int>(Lane) ? L + 4 : L)...);
    }
    (std::make_integer_sequence<int, 4>{});
}

#if defined(__AVX__)

using F32x8 = float __attribute__((vector_size(32)));
using I32x8 = int32_t __attribute__((vector_size(32)));

template <uint64_t Align = alignof(float)>
F32x8 load8(const float* p) {
    F32x8 v;
    std::memcpy(&v, __builtin_assume_aligned(p, Align), sizeof(v));
    return v;
}

template <uint64_t Align = alignof(float)>
void store8(float* p, F32x8 v) {
    std::memcpy(__builtin_assume_aligned(p, Align), &v, sizeof(v));
}
inline F32x4 low_half(F32x8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline F32x4 high_half(F32x8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
inline I32x4 both_halves(I32x8 m) {
    return __builtin_shufflevector(m, m, 0, 1, 2, 3) & __builtin_shufflevector(m, m, 4, 5, 6, 7);
}
inline I32x8 all_set() { return I32x8{} - 1; }

inline F32x8 abs8(F32x8 v) {
    using U32x8 = uint32_t __attribute__((vector_size(32)));
    return reinterpret_cast<F32x8>(reinterpret_cast<U32x8>(v) & 0x7fffffffu);
}

// a where a > b, else b: a NaN in a never wins.
inline F32x8 larger(F32x8 a, F32x8 b) { return a > b ? a : b; }
inline I32x8 at_most(F32x8 a, F32x8 b) { return a <= b; }

template <uint64_t Lane>
float lane(F32x8 v) {
    return v[Lane];
}

template <uint64_t Lane>
F32x8 with_lane(F32x8 v, float value) {
    const F32x8 fill = F32x8{} + value;
    return [&]<int... L>(std::integer_sequence<int, L...>) {
        return __builtin_shufflevector(v, fill, (L == static_cast<int>(Lane) ? L + 8 : L)...);
    }
    (std::make_integer_sequence<int, 8>{});
}

#else

struct F32x8 {
    F32x4 low, high;
};
struct I32x8 {
    I32x4 low, high;
};

template <uint64_t Align = alignof(float)>
F32x8 load8(const float* p) {
    return {load4<Align>(p), load4<Align>(p + 4)};
}

template <uint64_t Align = alignof(float)>
void store8(float* p, F32x8 v) {
    store4<Align>(p, v.low);
    store4<Align>(p + 4, v.high);
}
inline F32x4 low_half(F32x8 v) { return v.low; }
inline F32x4 high_half(F32x8 v) { return v.high; }
inline I32x4 both_halves(I32x8 m) { return m.low & m.high; }
inline I32x8 all_set() { return {I32x4{} - 1, I32x4{} - 1}; }

inline F32x8 operator+(F32x8 a, F32x8 b) { return {a.low + b.low, a.high + b.high}; }
inline F32x8 operator-(F32x8 a, F32x8 b) { return {a.low - b.low, a.high - b.high}; }
inline F32x8 operator*(F32x8 a, F32x8 b) { return {a.low * b.low, a.high * b.high}; }
inline F32x8 operator*(float s, F32x8 b) { return {s * b.low, s * b.high}; }
inline F32x8& operator+=(F32x8& a, F32x8 b) { return a = a + b; }
inline I32x8& operator&=(I32x8& a, I32x8 b) {
    a.low &= b.low;
    a.high &= b.high;
    return a;
}

inline F32x8 abs8(F32x8 v) { return {abs4(v.low), abs4(v.high)}; }
inline F32x8 larger(F32x8 a, F32x8 b) { return {a.low > b.low ? a.low : b.low, a.high > b.high ? a.high : b.high}; }
inline I32x8 at_most(F32x8 a, F32x8 b) { return {a.low <= b.low, a.high <= b.high}; }

template <uint64_t Lane>
float lane(F32x8 v) {
    if constexpr (Lane < 4) {
        return v.low[Lane];
    } else {
        return v.high[Lane - 4];
    }
}

template <uint64_t Lane>
F32x8 with_lane(F32x8 v, float value) {
    if constexpr (Lane < 4) {
        return F32x8{with_lane<Lane>(v.low, value), v.high};
    } else {
        return F32x8{v.low, with_lane<Lane - 4>(v.high, value)};
    }
}

#endif

}  // namespace lin_eq_solver::lanes
