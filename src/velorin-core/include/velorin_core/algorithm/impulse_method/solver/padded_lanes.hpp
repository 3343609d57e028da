#pragma once
// Padded columns held as groups of vector lanes (GCC vector extensions), shared by the dense
// solver kernels: fixed-length loops of whole lane groups, plain IEEE float32 per lane, so a
// result does not depend on the vector width the target has.
// Including it turns -Wpsabi off for the rest of the file (see below).

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace velorin_core::algorithm::impulse_method::solver::padded_lanes {

// A group of lanes as one value (GCC vector extension: plain IEEE float32 per lane, so the
// results do not depend on the width). The widest the target has: sixteen floats with
// 512-bit registers, eight with 256-bit ones, four otherwise; a padded column takes the
// widest group that divides it. Columns in memory need no alignment beyond a float's.
// Lane values never cross a non-inlined call, so the ABI note for wider types does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__AVX512F__)
inline constexpr uint64_t kWidestLane = 16;
#elif defined(__AVX__)
inline constexpr uint64_t kWidestLane = 8;
#else
inline constexpr uint64_t kWidestLane = 4;
#endif

// The vector types of each width (an attribute's size cannot depend on a template
// parameter, hence one set of names per width).
using Lanes4 = float __attribute__((vector_size(16)));
using Mask4 = int32_t __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
using Mask8 = int32_t __attribute__((vector_size(32)));
using Lanes16 = float __attribute__((vector_size(64)));
using Mask16 = int32_t __attribute__((vector_size(64)));

// Loads and stores of float arrays at a float's alignment: through memcpy, which compilers
// turn into one unaligned vector move (a vector type with its alignment lowered is not
// honoured by every compiler, and then a misaligned access).
template <class Lanes>
struct LaneMemory {
    static Lanes load(const float* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
};

template <uint64_t kWidth>
struct LaneTypes;
template <>
struct LaneTypes<4> : LaneMemory<Lanes4> {
    using Lanes = Lanes4;
    using Mask = Mask4;
};
template <>
struct LaneTypes<8> : LaneMemory<Lanes8> {
    using Lanes = Lanes8;
    using Mask = Mask8;
};
template <>
struct LaneTypes<16> : LaneMemory<Lanes16> {
    using Lanes = Lanes16;
    using Mask = Mask16;
};

// Calls f(std::integral_constant<uint64_t, i>) for i = 0, 1, … < kCount until it returns false:
// a loop whose every index is a compile-time constant, so lanes are picked without memory.
// Forced inline: a kernel's body would otherwise reach its locals through the closure, and
// every lane store (which may alias anything) would make it load them again.
template <uint64_t kCount, class F>
[[gnu::always_inline]] inline void for_each_index(F f) {
    auto each = [&]<uint64_t... kIndex>(std::integer_sequence<uint64_t, kIndex...>) __attribute__((always_inline)) {
        (f(std::integral_constant<uint64_t, kIndex>{}) && ...);
    };
    each(std::make_integer_sequence<uint64_t, kCount>{});
}

template <uint64_t kRows>
inline constexpr uint64_t kColumnLane = kRows % kWidestLane == 0 ? kWidestLane
                                                                 : (kRows % 8 == 0 && kWidestLane > 8 ? 8 : 4);

// A padded column of kRows floats held as lane groups.
template <uint64_t kRows>
struct Column {
    static constexpr uint64_t kWidth = kColumnLane<kRows>;
    static constexpr uint64_t kGroups = kRows / kWidth;
    using Types = LaneTypes<kWidth>;
    std::array<typename Types::Lanes, kGroups> groups;

    static Column load_from(const float* p) {
        Column c;
        for (uint64_t g = 0; g < kGroups; ++g) c.groups[g] = Types::load(p + g * kWidth);
        return c;
    }
    void store_to(float* p) const {
        for (uint64_t g = 0; g < kGroups; ++g) Types::store(p + g * kWidth, groups[g]);
    }
    // Groups kFirst ≤ g < kEnd only; the others are left unset (and must not be read).
    template <uint64_t kFirst, uint64_t kEnd = kGroups>
    static Column load_groups(const float* p) {
        Column c;
        for (uint64_t g = kFirst; g < kEnd; ++g) c.groups[g] = Types::load(p + g * kWidth);
        return c;
    }
    template <uint64_t kFirst, uint64_t kEnd = kGroups>
    void store_groups(float* p) const {
        for (uint64_t g = kFirst; g < kEnd; ++g) Types::store(p + g * kWidth, groups[g]);
    }
    // this −= scale · other over groups kFirst ≤ g < kEnd, other read from memory.
    template <uint64_t kFirst, uint64_t kEnd = kGroups>
    void subtract_scaled_groups(float scale, const float* other) {
        for (uint64_t g = kFirst; g < kEnd; ++g) groups[g] -= scale * Types::load(other + g * kWidth);
    }
    // this += scale · other, other read from memory (the same bits as subtracting −scale · other).
    void add_scaled(float scale, const float* other) {
        for (uint64_t g = 0; g < kGroups; ++g) groups[g] += scale * Types::load(other + g * kWidth);
    }
    float at(uint64_t i) const { return groups[i / kWidth][i % kWidth]; }
    // this −= scale · other
    void subtract_scaled(float scale, const Column& other) {
        for (uint64_t g = 0; g < kGroups; ++g) groups[g] -= scale * other.groups[g];
    }
    void multiply_by(float scale) {
        for (uint64_t g = 0; g < kGroups; ++g) groups[g] *= scale;
    }
    void multiply(const Column& other) {
        for (uint64_t g = 0; g < kGroups; ++g) groups[g] *= other.groups[g];
    }
    // Row i (a compile-time index once unrolled: one lane insert).
    void set(uint64_t i, float value) { groups[i / kWidth][i % kWidth] = value; }
    // Keeps rows first < i < end, zeroes the others (over groups from kFirstGroup on).
    template <uint64_t kFirstGroup = 0>
    void keep_rows_between(uint64_t first, uint64_t end) {
        keep_rows_after<kFirstGroup>(static_cast<int32_t>(first), static_cast<int32_t>(end));
    }
    // Keeps rows i < end, zeroes the others.
    void keep_rows_below(uint64_t end) { keep_rows_after<0>(-1, static_cast<int32_t>(end)); }

private:
    // Row i's index in lane i (read from memory: lane by lane, the compiler builds it at run time).
    static constexpr std::array<int32_t, kRows> kRowIndices = [] {
        std::array<int32_t, kRows> indices{};
        for (uint64_t i = 0; i < kRows; ++i) indices[i] = static_cast<int32_t>(i);
        return indices;
    }();

    template <uint64_t kFirstGroup>
    void keep_rows_after(int32_t first, int32_t end) {
        for (uint64_t g = kFirstGroup; g < kGroups; ++g) {
            typename Types::Mask row;
            std::memcpy(&row, kRowIndices.data() + g * kWidth, sizeof row);
            const typename Types::Mask keep = (row > first) & (row < end);
            groups[g] =
                reinterpret_cast<typename Types::Lanes>(reinterpret_cast<typename Types::Mask>(groups[g]) & keep);
        }
    }
};

// The 4 × 4 block held as four lane groups of four, transposed: lane i of out[l] is in[i][l].
inline std::array<Lanes4, 4> transpose4(const std::array<Lanes4, 4>& in) {
    const Lanes4 low01 = __builtin_shufflevector(in[0], in[1], 0, 4, 1, 5);
    const Lanes4 high01 = __builtin_shufflevector(in[0], in[1], 2, 6, 3, 7);
    const Lanes4 low23 = __builtin_shufflevector(in[2], in[3], 0, 4, 1, 5);
    const Lanes4 high23 = __builtin_shufflevector(in[2], in[3], 2, 6, 3, 7);
    return {__builtin_shufflevector(low01, low23, 0, 1, 4, 5), __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
            __builtin_shufflevector(high01, high23, 0, 1, 4, 5), __builtin_shufflevector(high01, high23, 2, 3, 6, 7)};
}

}  // namespace velorin_core::algorithm::impulse_method::solver::padded_lanes
