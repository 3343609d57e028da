#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#if defined(__AVX512F__) && defined(__AVX512VL__)
#include <immintrin.h>
#endif

#include "korvane_math/minmax.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"

namespace phys_collision {
namespace {

using korvane_math::Mask4;
using korvane_math::select;
using korvane_math::splat;
using korvane_math::U32x4;
using korvane_math::Vec3x4;

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kAlignTie = 1.5e-6f;
constexpr float kBoxMargin = 0.01f;

// |a| by clearing the sign bits (the same values as a comparison and negation, in one step).
F32x4 magnitude(F32x4 a) {
    return reinterpret_cast<F32x4>(reinterpret_cast<U32x4>(a) &
                                   U32x4{0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu});
}

float dot_lane(const PlaneBundle& b, int lane, const Vec3& v) {
    return b.normal_x[lane] * v[0] + b.normal_y[lane] * v[1] + b.normal_z[lane] * v[2];
}

}  // namespace

size_t ConvexHull::referenced_point_count() const {
    size_t count = 0;
    for (const VertexRef& ref : face_vertex_indices) count = std::max<size_t>(count, ref.index() + 1);
    return count;
}

namespace {

constexpr uint64_t kNoGroupedAnswer = std::numeric_limits<uint64_t>::max();

// The largest of the four lanes in every lane, for lanes none of which is NaN (the maxima of
// selects that pass a NaN over): the same value in any order of comparison.
F32x4 largest_in_every_lane(F32x4 v) {
    auto larger = [](F32x4 a, F32x4 b) { return select(b > a, b, a); };
    const F32x4 pairs = larger(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    return larger(pairs, __builtin_shufflevector(pairs, pairs, 1, 0, 3, 2));
}

// Whether every product of a built hull's points with the direction is finite: the direction is
// (the sum is NaN or infinite wherever a component is) and cannot make one overflow.
bool finite_products(const SupportGroups& groups, F32x4 dx, F32x4 dy, F32x4 dz) {
    if (groups.points.empty()) return false;
    const float reach = std::fabs(dx[0]) + std::fabs(dy[0]) + std::fabs(dz[0]);
    return reach * groups.largest_coordinate < 1e37f;
}

// The products are those of the scan below, in its order of operations, on the same floats;
// the largest wins, then the lowest lane and the earliest bundle of the stored layout, as
// there, whatever the order the groups are visited in. A group whose box bounds every product
// strictly below the largest so far holds no point the scan could return (rounding is
// monotone, so the box's product bounds each point's); the group with the largest bound goes
// first, and four groups are bounded at once.
// (kNoGroupedAnswer where the plain scan is to answer; inline into its one caller, which calls
// it at every support query.)
#if defined(__AVX512F__) && defined(__AVX512VL__)
// With AVX-512 sixteen groups are bounded at once and a group's 24 products take one sixteen-lane
// and one eight-lane product per coordinate, each lane the same product of the same floats as
// the four-lane form's; the answer is the same point whatever the width.
using F32x16 = SupportBoxLanes;
using F32x8 = float __attribute__((vector_size(32)));
static_assert(kSupportGroupPoints == 24 && kSupportBoxLanes == 16);

// Sixteen or eight floats of a support or face group's record (records start on 64 bytes, a
// support group's eight-float tail on 32).
F32x16 load16(const float* p) {
    F32x16 v;
    std::memcpy(&v, __builtin_assume_aligned(p, 32), sizeof(v));
    return v;
}
F32x8 load8(const float* p) {
    F32x8 v;
    std::memcpy(&v, __builtin_assume_aligned(p, 32), sizeof(v));
    return v;
}
// The distances |n · p − offset| of four plane bundles in one sixteen-lane vector, bundle k in
// lanes 4k to 4k + 3: the bundles' normals and offsets regrouped by two rounds of 128-bit
// shuffles, then in each lane the four-lane form's products and sums on the same floats.
static_assert(sizeof(PlaneBundle) == 64);
F32x16 four_bundle_distances(const PlaneBundle* bundles, F32x16 px, F32x16 py, F32x16 pz) {
    using U32x16 = uint32_t __attribute__((vector_size(64)));
    const float* at = reinterpret_cast<const float*>(bundles);
    const __m512 z0 = _mm512_loadu_ps(at), z1 = _mm512_loadu_ps(at + 16);
    const __m512 z2 = _mm512_loadu_ps(at + 32), z3 = _mm512_loadu_ps(at + 48);
    const __m512 xy01 = _mm512_shuffle_f32x4(z0, z1, 0x44), zd01 = _mm512_shuffle_f32x4(z0, z1, 0xee);
    const __m512 xy23 = _mm512_shuffle_f32x4(z2, z3, 0x44), zd23 = _mm512_shuffle_f32x4(z2, z3, 0xee);
    const F32x16 nx = _mm512_shuffle_f32x4(xy01, xy23, 0x88), ny = _mm512_shuffle_f32x4(xy01, xy23, 0xdd);
    const F32x16 nz = _mm512_shuffle_f32x4(zd01, zd23, 0x88), offset = _mm512_shuffle_f32x4(zd01, zd23, 0xdd);
    const F32x16 raw = nx * px + ny * py + nz * pz - offset;
    return reinterpret_cast<F32x16>(reinterpret_cast<U32x16>(raw) & 0x7fffffffu);
}
// The largest lane, for lanes none of which is NaN (which of +0 and -0 comes out no comparison sees).
float largest_lane(F32x8 v) {
    const __m256 pairs = _mm256_max_ps(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    const __m128 half = _mm256_castps256_ps128(pairs);
    const __m128 twos = _mm_max_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_max_ss(twos, _mm_movehdup_ps(twos)));
}

// A query's direction at both widths of a group's products.
struct GroupDirection {
    F32x16 x, y, z;
    F32x8 x8, y8, z8;
};
GroupDirection group_direction(float fx, float fy, float fz) {
    return {_mm512_set1_ps(fx), _mm512_set1_ps(fy), _mm512_set1_ps(fz),
            _mm256_set1_ps(fx), _mm256_set1_ps(fy), _mm256_set1_ps(fz)};
}

// A group's 24 products with the direction (points 0 to 15 in `head`, 16 to 23 in `tail`) and
// their largest.
struct GroupProducts {
    F32x16 head;
    F32x8 tail;
    float largest;
};
[[gnu::always_inline]] inline GroupProducts group_products(const SupportGroupPoints& run, const GroupDirection& d) {
    const F32x16 head = load16(run.x) * d.x + load16(run.y) * d.y + load16(run.z) * d.z;
    const F32x8 tail = load8(run.x + 16) * d.x8 + load8(run.y + 16) * d.y8 + load8(run.z + 16) * d.z8;
    const F32x8 halves = _mm256_max_ps(__builtin_shufflevector(head, head, 0, 1, 2, 3, 4, 5, 6, 7),
                                       __builtin_shufflevector(head, head, 8, 9, 10, 11, 12, 13, 14, 15));
    return {head, tail, largest_lane(_mm256_max_ps(halves, tail))};
}

// The lower of `key` and the keys of the group's points whose product is `value`: bit j of
// the mask for the group's point j, then only those.
[[gnu::always_inline]] inline uint32_t lowest_key_holding(const GroupProducts& p, const SupportGroupPoints& run,
                                                          float value, uint32_t key) {
    uint32_t holds = _mm512_cmp_ps_mask(p.head, _mm512_set1_ps(value), _CMP_EQ_OQ) |
                     uint32_t{_mm256_cmp_ps_mask(p.tail, _mm256_set1_ps(value), _CMP_EQ_OQ)} << 16;
    for (; holds != 0; holds &= holds - 1) key = std::min(key, run.key[std::countr_zero(holds)]);
    return key;
}

// The corners of the group boxes that bound the products along a direction: per axis the
// maximum where the direction's component is not negative, else the minimum.
struct BoxSides {
    using Side = F32x16 SupportBoxBundle::*;
    Side x, y, z;
    static BoxSides along(float fx, float fy, float fz) {
        return {fx >= 0.0f ? &SupportBoxBundle::max_x : &SupportBoxBundle::min_x,
                fy >= 0.0f ? &SupportBoxBundle::max_y : &SupportBoxBundle::min_y,
                fz >= 0.0f ? &SupportBoxBundle::max_z : &SupportBoxBundle::min_z};
    }
};

// The bounds of box bundle k's sixteen groups; the last bundle's lanes past the groups are −∞.
[[gnu::always_inline]] inline F32x16 box_bounds(const SupportGroups& groups, size_t k, const BoxSides& sides,
                                                const GroupDirection& d) {
    const SupportBoxBundle& box = groups.boxes[k];
    const F32x16 b = box.*sides.x * d.x + box.*sides.y * d.y + box.*sides.z * d.z;
    if (k + 1 < groups.boxes.size()) return b;
    return _mm512_mask_mov_ps(_mm512_set1_ps(-std::numeric_limits<float>::infinity()),
                              static_cast<__mmask16>(groups.last_box_lanes), b);
}

[[gnu::always_inline]] inline uint64_t support_by_groups(const SupportGroups& groups, F32x4 dx4, F32x4 dy4, F32x4 dz4) {
    if (groups.group_count < 8) return kNoGroupedAnswer;
    if (!finite_products(groups, dx4, dy4, dz4)) return kNoGroupedAnswer;
    const float fx = dx4[0], fy = dy4[0], fz = dz4[0];
    const GroupDirection d = group_direction(fx, fy, fz);
    const F32x16 none = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    const size_t box_count = groups.boxes.size();
    const BoxSides sides = BoxSides::along(fx, fy, fz);
    auto bound = [&](size_t k) { return box_bounds(groups, k, sides, d); };
    constexpr size_t kKeptBounds = 16;
    std::array<F32x16, kKeptBounds> kept;
    auto bound_of = [&](size_t k) { return k < kKeptBounds ? kept[k] : bound(k); };
    F32x16 top = none;
    for (size_t k = 0; k < box_count; ++k) {
        const F32x16 b = bound(k);
        if (k < kKeptBounds) kept[k] = b;
        top = _mm512_max_ps(top, b);
    }
    // The first group whose bound is the highest (which of equal ones goes first changes nothing).
    const F32x16 highest = _mm512_set1_ps(_mm512_reduce_max_ps(top));
    size_t first = 0;
    for (size_t k = 0; k < box_count; ++k) {
        if (const uint32_t at = _mm512_cmp_ps_mask(bound_of(k), highest, _CMP_EQ_OQ); at != 0) {
            first = kSupportBoxLanes * k + static_cast<size_t>(std::countr_zero(at));
            break;
        }
    }
    float largest = -std::numeric_limits<float>::infinity();
    uint32_t key = std::numeric_limits<uint32_t>::max();
    // A group's products at once; only the lanes that hold its largest can change the answer.
    auto take = [&](size_t g) {
        const SupportGroupPoints& run = groups.points[g];
        const GroupProducts products = group_products(run, d);
        if (products.largest < largest) return;
        if (products.largest > largest) largest = products.largest, key = std::numeric_limits<uint32_t>::max();
        key = lowest_key_holding(products, run, largest, key);
    };
    take(first);
    // Every other group whose bound reaches the largest so far; it only grows, so a group is
    // checked again against the largest of its turn (the order does not change the answer).
    for (size_t k = 0; k < box_count; ++k) {
        const F32x16 b = bound_of(k);
        uint32_t open = _mm512_cmp_ps_mask(b, _mm512_set1_ps(largest), _CMP_NLT_UQ);
        if (k == first / kSupportBoxLanes) open &= ~(1u << (first % kSupportBoxLanes));
        for (; open != 0; open &= open - 1) {
            const int lane = std::countr_zero(open);
            if (!(b[lane] < largest)) take(kSupportBoxLanes * k + static_cast<size_t>(lane));
        }
    }
    return support_key_index(key);
}

// Below twelve groups every group is measured, with no box bounds and no branch on a product:
// the largest of all products first, then the lowest key among the points that hold it (the
// plain scan's point, as in support_by_groups; a group's copies of its last bundle hold the
// same keys). For so few groups the branches on the bounds cost more than the groups they pass
// over (the pendulum's hulls of 4 and 9 groups).
constexpr size_t kEveryGroupLimit = 12;
[[gnu::always_inline]] inline uint64_t support_by_every_group(const SupportGroups& groups, F32x4 dx4, F32x4 dy4,
                                                              F32x4 dz4) {
    const size_t count = groups.group_count;
    const GroupDirection d = group_direction(dx4[0], dy4[0], dz4[0]);
    std::array<GroupProducts, kEveryGroupLimit> products;
    float largest = -std::numeric_limits<float>::infinity();
    for (size_t g = 0; g < count; ++g) {
        products[g] = group_products(groups.points[g], d);
        largest = std::max(largest, products[g].largest);
    }
    uint32_t key = std::numeric_limits<uint32_t>::max();
    for (size_t g = 0; g < count; ++g) key = lowest_key_holding(products[g], groups.points[g], largest, key);
    return support_key_index(key);
}
#else
// Four floats of a support or face group's record (every fourth float starts on 16 bytes).
F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, __builtin_assume_aligned(p, 16), sizeof(v));
    return v;
}

[[gnu::always_inline]] inline uint64_t support_by_groups(const SupportGroups& groups, F32x4 dx, F32x4 dy, F32x4 dz) {
    // Below eight groups reading every point is as quick (support_by_largest).
    if (groups.group_count < 8) return kNoGroupedAnswer;
    // Finite products only: others take the plain scan.
    if (!finite_products(groups, dx, dy, dz)) return kNoGroupedAnswer;
    const F32x4 none = splat(-std::numeric_limits<float>::infinity());
    const size_t box_count = groups.boxes.size();
    // Per axis the product with the corner the direction's sign picks: rounding is monotone, so
    // it is the larger of the two corners' products (equal to it where they tie, up to the sign
    // of a zero, which no comparison sees).
    using Side = F32x4 SupportBoxBundle::*;
    const Side side_x = dx[0] >= 0.0f ? &SupportBoxBundle::max_x : &SupportBoxBundle::min_x;
    const Side side_y = dy[0] >= 0.0f ? &SupportBoxBundle::max_y : &SupportBoxBundle::min_y;
    const Side side_z = dz[0] >= 0.0f ? &SupportBoxBundle::max_z : &SupportBoxBundle::min_z;
    const SupportBoxBundle* const boxes = groups.boxes.data();
    auto full_bound = [&](size_t k) {
        const SupportBoxBundle& box = boxes[k];
        return box.*side_x * dx + box.*side_y * dy + box.*side_z * dz;
    };
    const size_t last_box = box_count - 1;
    auto bound = [&](size_t k) {
        return k < last_box ? full_bound(k) : select(groups.last_box_lanes, full_bound(k), none);
    };
    // The bounds of the first box bundles are kept for the second pass.
    constexpr size_t kKeptBounds = 64;
    std::array<F32x4, kKeptBounds> kept;
    F32x4 top = none;
    const size_t kept_full = std::min(last_box, kKeptBounds);
    for (size_t k = 0; k < kept_full; ++k) {
        const F32x4 b = full_bound(k);
        kept[k] = b;
        top = select(b > top, b, top);
    }
    for (size_t k = kept_full; k < last_box; ++k) {
        const F32x4 b = full_bound(k);
        top = select(b > top, b, top);
    }
    {
        const F32x4 b = bound(last_box);
        if (last_box < kKeptBounds) kept[last_box] = b;
        top = select(b > top, b, top);
    }
    // The first group whose bound is the highest (which of equal ones goes first changes nothing).
    const F32x4 highest = largest_in_every_lane(top);
    size_t first = 0;
    for (size_t k = 0; k < box_count; ++k) {
        const uint32_t at = korvane_math::lane_bits((k < kKeptBounds ? kept[k] : bound(k)) == highest);
        if (at != 0) {
            first = 4 * k + static_cast<size_t>(std::countr_zero(at));
            break;
        }
    }
    float largest = -std::numeric_limits<float>::infinity();
    uint32_t key = std::numeric_limits<uint32_t>::max();
    // The point of the lowest key (finite products: the highest bound's group holds one).
    auto answer = [&] { return support_key_index(key); };
    // A group's products at once; only the lanes that hold its largest can change the answer.
    auto take = [&](size_t g) {
        const SupportGroupPoints& run = groups.points[g];
        std::array<F32x4, kSupportGroupBundles> values;
        F32x4 top_value = splat(-std::numeric_limits<float>::infinity());
        for (size_t b = 0; b < kSupportGroupBundles; ++b) {
            const F32x4 value = load4(run.x + 4 * b) * dx + load4(run.y + 4 * b) * dy + load4(run.z + 4 * b) * dz;
            values[b] = value;
            top_value = select(value > top_value, value, top_value);
        }
        const F32x4 group_top = largest_in_every_lane(top_value);
        const float group_largest = group_top[0];
        if (group_largest < largest) return;
        if (group_largest > largest) largest = group_largest, key = std::numeric_limits<uint32_t>::max();
        // The lanes that hold it (group_top equals the largest now), four bits a bundle, then only those.
        uint32_t holds = 0;
        for (size_t b = 0; b < kSupportGroupBundles; ++b)
            holds |= korvane_math::lane_bits(values[b] == group_top) << (4 * b);
        for (; holds != 0; holds &= holds - 1) {
            const auto at = static_cast<size_t>(std::countr_zero(holds));
            key = std::min(key, run.key[at]);
        }
    };
    take(first);
    if (box_count <= 16) {
        // The groups whose bound reaches the largest after the first, all at once; the largest
        // only grows, so a group is checked again against the largest of its turn (the order the
        // groups are taken in does not change the answer).
        const F32x4 reached = splat(largest);
        uint64_t open = 0;
        for (size_t k = 0; k < box_count; ++k)
            open |= uint64_t{korvane_math::lane_bits(kept[k] < reached) ^ 0xfu} << (4 * k);
        open &= ~(uint64_t{1} << first);
        for (; open != 0; open &= open - 1) {
            const auto g = static_cast<size_t>(std::countr_zero(open));
            if (!(kept[g / 4][g % 4] < largest)) take(g);
        }
        return answer();
    }
    // Only the lanes whose bound reaches the largest so far; it only grows, so a lane is checked
    // again against the largest of its turn.
    for (size_t k = 0; k < box_count; ++k) {
        const F32x4 b = k < kKeptBounds ? kept[k] : bound(k);
        for (uint32_t open = korvane_math::lane_bits(~(b < splat(largest))); open != 0; open &= open - 1) {
            const int lane = std::countr_zero(open);
            const size_t g = 4 * k + static_cast<size_t>(lane);
            if (g != first && !(b[lane] < largest)) take(g);
        }
    }
    return answer();
}

#endif

// The plain scan's answer for finite products, in two passes: the largest product first (one
// max a product, kept per run of four bundles), then the lowest lane that holds it and in that
// lane the earliest bundle, found in the first run that reaches it.
constexpr size_t kLargestFirstRuns = 16;
[[gnu::always_inline]] inline uint64_t support_by_largest(std::span<const PointBundle> points, F32x4 dx, F32x4 dy,
                                                          F32x4 dz) {
    auto value_of = [&](size_t b) { return points[b].x * dx + points[b].y * dy + points[b].z * dz; };
    auto larger = [](F32x4 a, F32x4 b) { return select(b > a, b, a); };
    const size_t count = points.size();
    std::array<F32x4, kLargestFirstRuns> run_top;
    F32x4 top = splat(-std::numeric_limits<float>::infinity());
    size_t b = 0, runs = 0;
    for (; b + 4 <= count; b += 4, ++runs) {
        const F32x4 t = larger(larger(value_of(b), value_of(b + 1)), larger(value_of(b + 2), value_of(b + 3)));
        run_top[runs] = t;
        top = larger(top, t);
    }
    if (b < count) {
        F32x4 t = value_of(b);
        for (size_t k = b + 1; k < count; ++k) t = larger(t, value_of(k));
        run_top[runs++] = t;
        top = larger(top, t);
    }
    const F32x4 largest = largest_in_every_lane(top);
    const int lane = std::countr_zero(korvane_math::lane_bits(top == largest));
    size_t run = 0;
    while (run + 1 < runs && !(run_top[run][lane] == largest[0])) ++run;
    size_t at = 4 * run;
    while (at + 1 < count && !(value_of(at)[lane] == largest[0])) ++at;
    return uint64_t{at} * 4 + static_cast<uint64_t>(lane);
}

}  // namespace

uint64_t ConvexHull::support_index_local(const F32x4 dx, const F32x4 dy, const F32x4 dz) const {
#if defined(__AVX512F__) && defined(__AVX512VL__)
    if (support_groups.group_count < kEveryGroupLimit && finite_products(support_groups, dx, dy, dz))
        return support_by_every_group(support_groups, dx, dy, dz);
#endif
    if (const uint64_t found = support_by_groups(support_groups, dx, dy, dz); found != kNoGroupedAnswer) return found;
    if (points.size() <= 4 * kLargestFirstRuns && finite_products(support_groups, dx, dy, dz))
        return support_by_largest(points, dx, dy, dz);
    // Per lane the strictly largest product over the bundles (the earlier
    // bundle keeps a tie), then across lanes in order (the lower lane keeps a tie).
    // Two runs, over the even and the odd bundles, keep two chains of compares in flight;
    // merged lane by lane, the earlier bundle keeps a tie as in one run.
    auto value_of = [&](size_t b) { return points[b].x * dx + points[b].y * dy + points[b].z * dz; };
    auto bundle_splat = [](size_t b) { return U32x4{uint32_t(b), uint32_t(b), uint32_t(b), uint32_t(b)}; };
    F32x4 best = value_of(0);
    U32x4 best_bundle{0, 0, 0, 0};
    // The odd run starts below every value, so that a bundle that is not a number is passed
    // over in it as in one run.
    F32x4 odd = splat(-std::numeric_limits<float>::infinity());
    U32x4 odd_bundle = bundle_splat(1);
    const size_t count = points.size();
    size_t b = 1;
    for (; b + 1 < count; b += 2) {
        const F32x4 odd_value = value_of(b);
        const F32x4 even_value = value_of(b + 1);
        const Mask4 odd_larger = odd_value > odd;
        const Mask4 even_larger = even_value > best;
        odd = korvane_math::select(odd_larger, odd_value, odd);
        odd_bundle = korvane_math::select(odd_larger, bundle_splat(b), odd_bundle);
        best = korvane_math::select(even_larger, even_value, best);
        best_bundle = korvane_math::select(even_larger, bundle_splat(b + 1), best_bundle);
    }
    if (b < count) {
        const F32x4 value = value_of(b);
        const Mask4 larger = value > odd;
        odd = korvane_math::select(larger, value, odd);
        odd_bundle = korvane_math::select(larger, bundle_splat(b), odd_bundle);
    }
    const Mask4 odd_wins = (odd > best) | ((odd == best) & (odd_bundle < best_bundle));
    best = korvane_math::select(odd_wins, odd, best);
    best_bundle = korvane_math::select(odd_wins, odd_bundle, best_bundle);
    int lane = 0;
    for (int l = 1; l < 4; ++l) {
        if (best[l] > best[lane]) lane = l;
    }
    return uint64_t{best_bundle[lane]} * 4 + static_cast<uint64_t>(lane);
}

#if defined(__AVX512F__) && defined(__AVX512VL__)
namespace {

// Hulls of up to this many box bundles (64 groups) take the side-by-side path.
constexpr size_t kBatchBoxes = 4;

// What a group's products say: their largest and the lowest tie key of the points that hold it.
struct GroupTop {
    float largest;
    uint32_t key;
};

[[gnu::always_inline]] inline GroupTop measure_group(const SupportGroupPoints& run, float fx, float fy, float fz) {
    const auto [head, tail, largest] = group_products(run, group_direction(fx, fy, fz));
    // The keys of the points that hold it, every other lane the highest key, then their least.
    const __m512i head_keys = _mm512_mask_blend_epi32(_mm512_cmp_ps_mask(head, _mm512_set1_ps(largest), _CMP_EQ_OQ),
                                                      _mm512_set1_epi32(-1), _mm512_loadu_si512(run.key));
    const __m256i tail_keys =
        _mm256_mask_blend_epi32(_mm256_cmp_ps_mask(tail, _mm256_set1_ps(largest), _CMP_EQ_OQ), _mm256_set1_epi32(-1),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(run.key + 16)));
    const __m256i eights = _mm256_min_epu32(
        _mm256_min_epu32(_mm512_castsi512_si256(head_keys), _mm512_extracti64x4_epi64(head_keys, 1)), tail_keys);
    __m128i fours = _mm_min_epu32(_mm256_castsi256_si128(eights), _mm256_extracti128_si256(eights, 1));
    fours = _mm_min_epu32(fours, _mm_shuffle_epi32(fours, 0x4e));
    fours = _mm_min_epu32(fours, _mm_shuffle_epi32(fours, 0xb1));
    return GroupTop{largest, static_cast<uint32_t>(_mm_cvtsi128_si32(fours))};
}

// The larger of two groups' tops: its key where larger, the lower key where equal.
[[gnu::always_inline]] inline GroupTop merge_group(GroupTop top, GroupTop next) {
    const uint32_t kept = next.largest > top.largest ? std::numeric_limits<uint32_t>::max() : top.key;
    const uint32_t taken = next.largest < top.largest ? std::numeric_limits<uint32_t>::max() : next.key;
    return GroupTop{std::max(top.largest, next.largest), std::min(kept, taken)};
}

}  // namespace

// The grouped queries run in passes over the batch: every query's box bounds and its group of
// the highest bound; that group's products; then per query every other group whose bound
// reaches that group's largest. A group is measured whether or not a group before it raised the
// largest past its bound: a group whose bound is below the final largest holds no point that
// reaches it (rounding is monotone), so measuring it changes neither the largest nor the least
// key of the points that hold it, and the answer is the grouped query's. The only branches left
// test what the bounds decide (the groups to measure), which are known early, not the products.
void support_indices_local(const SupportBatch& batch, uint64_t (&indices)[kSupportBatchLimit]) {
    struct Grouped {
        const SupportGroups* groups;
        float x, y, z;
        size_t slot;
        uint32_t first;
        GroupTop top;
    };
    std::array<Grouped, kSupportBatchLimit> grouped;
    alignas(64) std::array<std::array<F32x16, kBatchBoxes>, kSupportBatchLimit> bounds;
    size_t count = 0;
    const F32x16 none = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < batch.count; ++i) {
        const ConvexHull& hull = *batch.hulls[i];
        const SupportGroups& groups = hull.support_groups;
        const F32x4 dx = splat(batch.x[i]), dy = splat(batch.y[i]), dz = splat(batch.z[i]);
        if (groups.group_count < 8 || groups.boxes.size() > kBatchBoxes || !finite_products(groups, dx, dy, dz)) {
            indices[i] = hull.support_index_local(dx, dy, dz);
            continue;
        }
        Grouped& q = grouped[count];
        q.groups = &groups;
        q.x = batch.x[i], q.y = batch.y[i], q.z = batch.z[i];
        q.slot = i;
        const GroupDirection d = group_direction(q.x, q.y, q.z);
        const BoxSides sides = BoxSides::along(q.x, q.y, q.z);
        const size_t box_count = groups.boxes.size();
        F32x16 top = none;
        for (size_t k = 0; k < box_count; ++k) {
            bounds[count][k] = box_bounds(groups, k, sides, d);
            top = _mm512_max_ps(top, bounds[count][k]);
        }
        const F32x16 highest = _mm512_set1_ps(_mm512_reduce_max_ps(top));
        uint64_t at = 0;
        for (size_t k = 0; k < box_count; ++k)
            at |= uint64_t{_mm512_cmp_ps_mask(bounds[count][k], highest, _CMP_EQ_OQ)} << (kSupportBoxLanes * k);
        q.first = static_cast<uint32_t>(std::countr_zero(at));
        ++count;
    }
    for (size_t k = 0; k < count; ++k) {
        Grouped& q = grouped[k];
        q.top = measure_group(q.groups->points[q.first], q.x, q.y, q.z);
    }
    // Then every other group whose bound reaches its query's largest after the first: the
    // lowest of them for every query without a branch (the first group again where there is
    // none, which changes nothing), then the rest.
    std::array<uint64_t, kSupportBatchLimit> open;
    for (size_t k = 0; k < count; ++k) {
        Grouped& q = grouped[k];
        const F32x16 reached = _mm512_set1_ps(q.top.largest);
        uint64_t reach = 0;
        for (size_t box = 0; box < q.groups->boxes.size(); ++box)
            reach |= uint64_t{_mm512_cmp_ps_mask(bounds[k][box], reached, _CMP_NLT_UQ)} << (kSupportBoxLanes * box);
        reach &= ~(uint64_t{1} << q.first);
        const auto next = reach != 0 ? static_cast<uint32_t>(std::countr_zero(reach)) : q.first;
        open[k] = reach & (reach - 1);
        q.top = merge_group(q.top, measure_group(q.groups->points[next], q.x, q.y, q.z));
    }
    for (size_t k = 0; k < count; ++k) {
        const Grouped& q = grouped[k];
        GroupTop top = q.top;
        for (uint64_t rest = open[k]; rest != 0; rest &= rest - 1)
            top = merge_group(top, measure_group(q.groups->points[std::countr_zero(rest)], q.x, q.y, q.z));
        indices[q.slot] = support_key_index(top.key);
    }
}
#else
void support_indices_local(const SupportBatch& batch, uint64_t (&indices)[kSupportBatchLimit]) {
    for (size_t i = 0; i < batch.count; ++i)
        indices[i] = batch.hulls[i]->support_index_local(splat(batch.x[i]), splat(batch.y[i]), splat(batch.z[i]));
}
#endif

bool ConvexHull::is_in_face_scalar(const Vec3& p, uint32_t f) const {
    if (!triangle_edges.empty()) {
        const TriangleEdgeBundle& edges = triangle_edges[f / 4];
        const size_t lane = f % 4;
        for (size_t k = 0; k < 3; ++k) {
            const PointBundle& a = edges.start[k];
            const PointBundle& e = edges.outward[k];
            if ((p[0] - a.x[lane]) * e.x[lane] + (p[1] - a.y[lane]) * e.y[lane] + (p[2] - a.z[lane]) * e.z[lane] > 0.0f)
                return false;
        }
        return true;
    }
    const std::span<const VertexRef> refs = face(f);
    if (refs.size() < 3) velor_utils::fatal(kFaceNeedsThreeRefs);
    const Vec3 n = plane(f).normal;
    Vec3 a = point(refs.back().index());
    for (const VertexRef& ref : refs) {
        const Vec3 b = point(ref.index());
        if (korvane_math::dot(p - a, korvane_math::cross(b - a, n)) > 0.0f) return false;
        a = b;
    }
    return true;
}

namespace {

constexpr uint32_t kNoGroupedFace = std::numeric_limits<uint32_t>::max();
// Hulls of fewer groups (the pendulum's 9 and 23) are screened plane by plane as quickly, and
// larger ones than the bounds' room are screened so too.
constexpr size_t kGroupedFaceLeast = 32;
constexpr size_t kGroupedFaceLimit = 128;
constexpr size_t kNearFaceLimit = 64;
constexpr size_t kMeasuredGroupLimit = 48;

// The face the pick's rule returns, from the faces near the point only (kNoGroupedFace where
// the screened scan is to answer). Let S be the faces whose distances form a chain from the
// least one in steps below four tolerances, and U the largest of them; every other face lies
// at U + 4·tol or farther. A lane's first face of S then replaces whatever best it holds (by
// at least tol), and from then on no other face comes within three tolerances of its best, so
// each lane ends with what the rule gives over the faces of S alone, taken in stored order,
// and the lanes without a face of S lose the pick across lanes. The groups' boxes bound the
// distances of the faces not measured (up to a margin for rounding).
// The boxes' lanes (kFaceBoxLanes groups) and a group's sixteen distances, as four-lane or
// (with AVX-512) sixteen-lane vectors; each lane the same arithmetic on the same floats.
FaceBoxLanes face_lanes(float value) {
#if defined(__AVX512F__) && defined(__AVX512VL__)
    return _mm512_set1_ps(value);
#else
    return splat(value);
#endif
}
uint32_t bits_at_most(FaceBoxLanes a, FaceBoxLanes b) {
#if defined(__AVX512F__) && defined(__AVX512VL__)
    return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ);
#else
    return korvane_math::lane_bits(a <= b);
#endif
}
uint32_t bits_equal(FaceBoxLanes a, FaceBoxLanes b) {
#if defined(__AVX512F__) && defined(__AVX512VL__)
    return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ);
#else
    return korvane_math::lane_bits(a == b);
#endif
}
// A group's distances |n · p − offset| into `dist`, in face order; the least of them.
float group_distances(const FaceGroupPlanes& run, float px, float py, float pz, float (&dist)[kFaceGroupFaces]) {
#if defined(__AVX512F__) && defined(__AVX512VL__)
    using U32x16 = uint32_t __attribute__((vector_size(64)));
    const F32x16 raw = load16(run.normal_x) * _mm512_set1_ps(px) + load16(run.normal_y) * _mm512_set1_ps(py) +
                       load16(run.normal_z) * _mm512_set1_ps(pz) - load16(run.offset);
    const F32x16 d = reinterpret_cast<F32x16>(reinterpret_cast<U32x16>(raw) & 0x7fffffffu);
    std::memcpy(dist, &d, sizeof(d));
    return _mm512_reduce_min_ps(d);
#else
    const F32x4 x = splat(px), y = splat(py), z = splat(pz);
    F32x4 least{};
    for (size_t b = 0; b < kFaceGroupFaces / 4; ++b) {
        const size_t at = 4 * b;
        const F32x4 d = magnitude(load4(run.normal_x + at) * x + load4(run.normal_y + at) * y +
                                  load4(run.normal_z + at) * z - load4(run.offset + at));
        std::memcpy(dist + at, &d, sizeof(d));
        least = b == 0 ? d : select(d < least, d, least);
    }
    return std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
#endif
}
// The bits of a group's distances at most `reach` (bit j for the group's face j).
uint32_t distances_within(const float (&dist)[kFaceGroupFaces], float reach) {
    uint32_t bits = 0;
    for (size_t at = 0; at < kFaceGroupFaces; at += kFaceBoxLanes) {
        FaceBoxLanes d;
        std::memcpy(&d, dist + at, sizeof(d));
        bits |= bits_at_most(d, face_lanes(reach)) << at;
    }
    return bits;
}

uint32_t pick_by_groups(const ConvexHull& hull, const Vec3& direction, const Vec3& p, float tolerance) {
    const FaceGroups& groups = hull.face_groups;
    const size_t box_count = groups.boxes.size();
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return kNoGroupedFace;
    const float point_reach = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    const float margin = 1e-5f * (3.0f * point_reach + 2.0f * groups.largest_magnitude);
    const FaceBoxLanes px = face_lanes(p[0]), py = face_lanes(p[1]), pz = face_lanes(p[2]);
    std::array<FaceBoxLanes, kGroupedFaceLimit / kFaceBoxLanes> bounds;
    FaceBoxLanes least = face_lanes(std::numeric_limits<float>::infinity());
    for (size_t k = 0; k < box_count; ++k) {
        const FaceGroupBoxBundle& box = groups.boxes[k];
        FaceBoxLanes low = box.reach_low, high = box.reach_high;
        auto axis = [&](FaceBoxLanes n_low, FaceBoxLanes n_high, FaceBoxLanes q) {
            const FaceBoxLanes a = n_low * q, b = n_high * q;
            low += a < b ? a : b;
            high += a < b ? b : a;
        };
        axis(box.low_x, box.high_x, px - box.centre_x);
        axis(box.low_y, box.high_y, py - box.centre_y);
        axis(box.low_z, box.high_z, pz - box.centre_z);
        const FaceBoxLanes bound = low > -high ? low : -high;
        bounds[k] = bound;
        least = bound < least ? bound : least;
    }
    // A face near the point and its distance.
    struct Near {
        float dist;
        uint32_t face;
    };
    std::array<Near, kNearFaceLimit> near;
    size_t near_count = 0;
    float nearest = std::numeric_limits<float>::infinity();
    auto reach_of = [&](float least) { return least + 16.0f * tolerance + 2.0f * margin; };
    // First the least distance: the group of the least bound, then every group whose bound is
    // within reach of the least distance so far (which only falls), so that every group passed
    // over bounds its faces beyond the final reach. The groups' distances are kept for the
    // second pass.
    struct Measured {
        alignas(64) float dist[kFaceGroupFaces];
        size_t group;
    };
    std::array<Measured, kMeasuredGroupLimit> measured;
    size_t measured_count = 0;
    auto lower_nearest = [&](size_t g) {
        Measured& m = measured[measured_count++];
        m.group = g;
        nearest = std::min(nearest, group_distances(groups.planes[g], p[0], p[1], p[2], m.dist));
    };
    float least_bound = least[0];
    for (size_t lane = 1; lane < kFaceBoxLanes; ++lane) least_bound = std::min(least_bound, least[lane]);
    size_t first = 0;
    for (size_t k = 0; k < box_count; ++k) {
        if (const uint32_t at = bits_equal(bounds[k], face_lanes(least_bound)); at != 0) {
            first = kFaceBoxLanes * k + static_cast<size_t>(std::countr_zero(at));
            break;
        }
    }
    lower_nearest(first);
    for (size_t k = 0; k < box_count; ++k) {
        const FaceBoxLanes bound = bounds[k];
        for (uint32_t open = bits_at_most(bound, face_lanes(reach_of(nearest))); open != 0; open &= open - 1) {
            const int lane = std::countr_zero(open);
            const size_t g = kFaceBoxLanes * k + static_cast<size_t>(lane);
            if (g == first || !(bound[lane] <= reach_of(nearest))) continue;
            if (measured_count == kMeasuredGroupLimit) return kNoGroupedFace;
            lower_nearest(g);
        }
    }
    // Then the faces within the final reach; every group whose bound is within it was measured
    // (the reach only fell).
    const float reach = reach_of(nearest);
    for (size_t i = 0; i < measured_count; ++i) {
        const Measured& m = measured[i];
        const FaceGroupPlanes& run = groups.planes[m.group];
        for (uint32_t within = distances_within(m.dist, reach); within != 0; within &= within - 1) {
            const int at = std::countr_zero(within);
            if (near_count == kNearFaceLimit) return kNoGroupedFace;
            near[near_count++] = Near{m.dist[at], run.face[at]};
        }
    }
    if (near_count == 0) return kNoGroupedFace;
    // The chain from the least distance: raised to every distance below it plus four tolerances
    // until none is left between.
    float top = nearest;
    for (bool raised = true; raised;) {
        raised = false;
        for (size_t i = 0; i < near_count; ++i) {
            if (near[i].dist > top && near[i].dist < top + 4.0f * tolerance) top = near[i].dist, raised = true;
        }
    }
    // Every face left out must lie at top + 4·tol or farther, with room for rounding.
    if (!(top + 4.0f * tolerance + margin <= reach) || !(top * 1e-6f < tolerance)) return kNoGroupedFace;
    // The chain in stored order (duplicates of a group's last face are passed over).
    size_t chain = 0;
    for (size_t i = 0; i < near_count; ++i) {
        if (!(near[i].dist <= top)) continue;
        const Near item = near[i];
        size_t j = chain++;
        for (; j > 0 && item.face < near[j - 1].face; --j) near[j] = near[j - 1];
        near[j] = item;
    }
    struct Best {
        float dist;
        float align;
        uint32_t face;
    };
    std::array<Best, 4> best;
    std::array<bool, 4> held{};
    const float reach_tie = -3.0f * tolerance;
    for (size_t i = 0; i < chain; ++i) {
        if (i > 0 && near[i].face == near[i - 1].face) continue;
        const uint32_t face = near[i].face;
        const PlaneBundle& b = hull.bounding_planes[face / 4];
        const int lane = static_cast<int>(face % 4);
        const float align =
            b.normal_x[lane] * direction[0] + b.normal_y[lane] * direction[1] + b.normal_z[lane] * direction[2];
        const Best next{near[i].dist, align, face};
        if (!held[lane]) {
            best[lane] = next, held[lane] = true;
            continue;
        }
        const float delta = best[lane].dist - next.dist;
        bool replace = delta >= tolerance || (delta > -tolerance && align > best[lane].align);
        if (!replace && delta > reach_tie && std::fabs(best[lane].align - align) < kAlignTie)
            replace = hull.is_in_face_scalar(p, face);
        if (replace) best[lane] = next;
    }
    int winner = 0;
    while (!held[winner]) ++winner;
    for (int lane = winner + 1; lane < 4; ++lane) {
        if (!held[lane]) continue;
        const Best& w = best[winner];
        const float delta = w.dist - best[lane].dist;
        if (!(delta >= -tolerance)) continue;
        bool replace = delta >= tolerance || best[lane].align > w.align;
        if (!replace && std::fabs(w.align - best[lane].align) < kAlignTie)
            replace = hull.is_in_face_scalar(p, best[lane].face);
        if (replace) winner = lane;
    }
    return best[winner].face;
}

}  // namespace

RepresentativeFace ConvexHull::pick_representative_face(const Vec3& direction, const Vec3& p, float tolerance) const {
    if (bounding_planes.empty()) velor_utils::fatal(kPlanesMustExist);
    const uint32_t last_face = static_cast<uint32_t>(face_count() - 1);
    struct Candidate {
        float dist;
        float align;
        uint32_t face;
    };
    auto candidate = [&](size_t bundle, int lane) {
        const PlaneBundle& b = bounding_planes[bundle];
        const float dist = std::fabs(dot_lane(b, lane, p) - b.offset[lane]);
        return Candidate{std::isfinite(dist) ? dist : kLargest, dot_lane(b, lane, direction),
                         static_cast<uint32_t>(bundle * 4 + static_cast<size_t>(lane))};
    };
    Candidate best[4];
    for (int lane = 0; lane < 4; ++lane) best[lane] = candidate(0, lane);
    // A face replaces its lane's best only within three tolerances of its distance: four planes
    // are measured at once and a bundle with none that near is passed over.
    const bool screened = tolerance >= 0.0f;
    const F32x4 px = splat(p[0]), py = splat(p[1]), pz = splat(p[2]);
    const F32x4 reach = splat(-3.0f * tolerance);
    F32x4 best_dist{best[0].dist, best[1].dist, best[2].dist, best[3].dist};
    // Finite points (the support groups exist) give finite unit normals and offsets, so with a
    // point of moderate size every distance is finite and needs no check.
    const float point_reach = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    const bool finite_distances = !support_groups.points.empty() && point_reach < 1e30f;
    // Only the faces near the point, where the groups' boxes show which they are.
    if (screened && finite_distances && tolerance > 0.0f && face_groups.group_count >= kGroupedFaceLeast &&
        face_groups.group_count <= kGroupedFaceLimit) {
        if (const uint32_t face = pick_by_groups(*this, direction, p, tolerance); face != kNoGroupedFace) {
            const Vec3 n = plane(face).normal;
            return RepresentativeFace{face, (1.0f / korvane_math::norm(n)) * n};
        }
    }
    // The lanes of a bundle that may replace their best, four at once (each lane keeps its own
    // best); `dist` is the bundle's distances as a candidate measures them.
    F32x4 best_align{best[0].align, best[1].align, best[2].align, best[3].align};
    U32x4 best_face{0, 1, 2, 3};
    const F32x4 dx = splat(direction[0]), dy = splat(direction[1]), dz = splat(direction[2]);
    const F32x4 nearer = splat(tolerance), farther = splat(-tolerance);
    const PlaneBundle* const planes = bounding_planes.data();
    // Triangle faces are tested four at once (the same test in each lane).
    const bool triangles = !triangle_edges.empty();
    auto consider = [&](size_t bundle, Mask4 near, F32x4 dist) {
        const PlaneBundle& b = planes[bundle];
        const F32x4 align = b.normal_x * dx + b.normal_y * dy + b.normal_z * dz;
        const F32x4 delta = best_dist - dist;
        Mask4 replace = near & ((delta >= nearer) | ((delta > farther) & (align > best_align)));
        const Mask4 tied = near & ~replace & (delta > reach) & (magnitude(best_align - align) < splat(kAlignTie));
        const uint32_t first_face = static_cast<uint32_t>(bundle * 4);
        if (triangles) {
            if (korvane_math::any(tied)) replace |= tied & in_triangle_faces(bundle, px, py, pz);
        } else {
            for (uint32_t bits = korvane_math::lane_bits(tied); bits != 0; bits &= bits - 1) {
                const int lane = std::countr_zero(bits);
                if (is_in_face_scalar(p, std::min(first_face + static_cast<uint32_t>(lane), last_face)))
                    replace[lane] = -1;
            }
        }
        best_dist = select(replace, dist, best_dist);
        best_align = select(replace, align, best_align);
        best_face = select(replace, U32x4{first_face, first_face + 1, first_face + 2, first_face + 3}, best_face);
    };
    const size_t bundles = bounding_planes.size();
    // One loop per kind of screening, so that the loop tests nothing but the distances.
    // Four bundles are measured before one test of their near lanes: where none is near, the
    // best distances stay as they are for all four. Where one is, the four are taken in order,
    // each screened again against the best distances the bundles before it left.
    // A bundle's distances; not finite ones count as the largest float.
    auto distance_of = [&](size_t bundle, auto finite) {
        const PlaneBundle& b = planes[bundle];
        const F32x4 raw = b.normal_x * px + b.normal_y * py + b.normal_z * pz - b.offset;
        if constexpr (decltype(finite)::value) {
            return magnitude(raw);
        } else {
            return korvane_math::select((raw - raw) == splat(0.0f), magnitude(raw), splat(kLargest));
        }
    };
    auto screen = [&](auto finite) {
        auto distance = [&](size_t bundle) { return distance_of(bundle, finite); };
        auto take = [&](size_t bundle, F32x4 dist) {
            const Mask4 near = (best_dist - dist) >= reach;
            if (korvane_math::any(near)) consider(bundle, near, dist);
        };
        size_t bundle = 1;
#if defined(__AVX512F__) && defined(__AVX512VL__)
        if constexpr (decltype(finite)::value) {
            // Four bundles in one vector and one test of their sixteen lanes against the best
            // distances: best − d only falls as d grows (rounding is monotone), so a lane of
            // the four is near exactly where the nearest of them is, as below.
            const F32x16 px16 = _mm512_set1_ps(p[0]), py16 = _mm512_set1_ps(p[1]), pz16 = _mm512_set1_ps(p[2]);
            const F32x16 reach16 = _mm512_broadcast_f32x4(reach);
            for (; bundle + 4 <= bundles; bundle += 4) {
                const F32x16 d = four_bundle_distances(planes + bundle, px16, py16, pz16);
                const F32x16 best16 = _mm512_broadcast_f32x4(best_dist);
                if (_mm512_cmp_ps_mask(best16 - d, reach16, _CMP_GE_OQ) == 0) continue;
                take(bundle, F32x4(_mm512_extractf32x4_ps(d, 0)));
                take(bundle + 1, F32x4(_mm512_extractf32x4_ps(d, 1)));
                take(bundle + 2, F32x4(_mm512_extractf32x4_ps(d, 2)));
                take(bundle + 3, F32x4(_mm512_extractf32x4_ps(d, 3)));
            }
        }
#endif
        for (; bundle + 4 <= bundles; bundle += 4) {
            const F32x4 d0 = distance(bundle), d1 = distance(bundle + 1);
            const F32x4 d2 = distance(bundle + 2), d3 = distance(bundle + 3);
            // Rounding is monotone, so the nearest of the four is near exactly where any of them is.
            auto nearer_of = [](F32x4 a, F32x4 b) { return select(a < b, a, b); };
            const F32x4 nearest = nearer_of(nearer_of(d0, d1), nearer_of(d2, d3));
            if (!korvane_math::any((best_dist - nearest) >= reach)) continue;
            take(bundle, d0);
            take(bundle + 1, d1);
            take(bundle + 2, d2);
            take(bundle + 3, d3);
        }
        for (; bundle < bundles; ++bundle) take(bundle, distance(bundle));
    };
    if (!screened) {
        for (size_t bundle = 1; bundle < bundles; ++bundle)
            consider(bundle, korvane_math::mask_splat(true), distance_of(bundle, std::false_type{}));
    } else if (finite_distances) {
        screen(std::true_type{});
    } else {
        screen(std::false_type{});
    }
    for (int lane = 0; lane < 4; ++lane) best[lane] = Candidate{best_dist[lane], best_align[lane], best_face[lane]};
    Candidate winner = best[0];
    for (int lane = 1; lane < 4; ++lane) {
        const float delta = winner.dist - best[lane].dist;
        if (!(delta >= -tolerance)) continue;
        bool replace = delta >= tolerance || best[lane].align > winner.align;
        if (!replace && std::fabs(winner.align - best[lane].align) < kAlignTie) {
            replace = is_in_face_scalar(p, std::min(best[lane].face, last_face));
        }
        if (replace) winner = best[lane];
    }
    const Vec3 n = plane(winner.face).normal;
    return RepresentativeFace{winner.face, (1.0f / korvane_math::norm(n)) * n};
}

Aabb3 ConvexHull::compute_aabb() const {
    F32x4 lo_x = points[0].x, lo_y = points[0].y, lo_z = points[0].z;
    F32x4 hi_x = lo_x, hi_y = lo_y, hi_z = lo_z;
    for (const PointBundle& b : points) {
        lo_x = korvane_math::min_ignore_nan(lo_x, b.x);
        lo_y = korvane_math::min_ignore_nan(lo_y, b.y);
        lo_z = korvane_math::min_ignore_nan(lo_z, b.z);
        hi_x = korvane_math::max_ignore_nan(hi_x, b.x);
        hi_y = korvane_math::max_ignore_nan(hi_y, b.y);
        hi_z = korvane_math::max_ignore_nan(hi_z, b.z);
    }
    Aabb3 box{Vec3{{lo_x[0], lo_y[0], lo_z[0]}}, Vec3{{hi_x[0], hi_y[0], hi_z[0]}}};
    for (int lane = 1; lane < 4; ++lane) {
        box.min = Vec3{{korvane_math::min_ignore_nan(box.min[0], lo_x[lane]),
                        korvane_math::min_ignore_nan(box.min[1], lo_y[lane]),
                        korvane_math::min_ignore_nan(box.min[2], lo_z[lane])}};
        box.max = Vec3{{korvane_math::max_ignore_nan(box.max[0], hi_x[lane]),
                        korvane_math::max_ignore_nan(box.max[1], hi_y[lane]),
                        korvane_math::max_ignore_nan(box.max[2], hi_z[lane])}};
    }
    const Vec3 margin{{kBoxMargin, kBoxMargin, kBoxMargin}};
    box.min -= margin;
    box.max += margin;
    if (shift) {
        box.min += *shift;
        box.max += *shift;
    }
    return box;
}

phys_raycast::RayResult ConvexHull::raycast(const phys_raycast::Ray& ray, bool skip_inside, float max_distance) const {
    const Vec3 o = shift ? ray.origin - *shift : ray.origin;
    const Vec3& d = ray.direction;
    // Per lane the strictly largest entry parameter and where it was first
    // met; the lanes are reduced at the end in bundle-then-lane order.
    F32x4 t_enter = splat(-kLargest);
    korvane_math::U32x4 enter_bundle{0, 0, 0, 0};
    Vec3x4 enter_normal = Vec3x4::zero();
    F32x4 t_exit = splat(kLargest);
    Mask4 outside_any = korvane_math::mask_splat(false);
    const size_t faces = face_count();
    for (size_t bundle = 0; bundle < bounding_planes.size(); ++bundle) {
        PlaneBundle b = bounding_planes[bundle];
        // Filler lanes of the last bundle repeat the last face's plane.
        if (bundle * 4 + 4 > faces) {
            const FacePlane last = plane(faces - 1);
            for (size_t lane = faces - bundle * 4; lane < 4; ++lane) {
                b.normal_x[lane] = last.normal[0];
                b.normal_y[lane] = last.normal[1];
                b.normal_z[lane] = last.normal[2];
                b.offset[lane] = last.offset;
            }
        }
        const F32x4 length_squared = b.normal_x * b.normal_x + b.normal_y * b.normal_y + b.normal_z * b.normal_z;
        const F32x4 inverse_length = splat(1.0f) / korvane_math::sqrt(length_squared);
        const Mask4 usable = (length_squared > 0.0f) & (korvane_math::abs(inverse_length) <= splat(kLargest));
        const Vec3x4 u{korvane_math::select(usable, b.normal_x * inverse_length, splat(0.0f)),
                       korvane_math::select(usable, b.normal_y * inverse_length, splat(1.0f)),
                       korvane_math::select(usable, b.normal_z * inverse_length, splat(0.0f))};
        const F32x4 s = b.normal_x * (o[0] - b.offset * b.normal_x) + b.normal_y * (o[1] - b.offset * b.normal_y) +
                        b.normal_z * (o[2] - b.offset * b.normal_z);
        F32x4 den = u.x * d[0] + u.y * d[1] + u.z * d[2];
        den = korvane_math::select(den > 1.0f, splat(1.0f), korvane_math::select(den < -1.0f, splat(-1.0f), den));
        const Mask4 outside = s > 0.0f;
        outside_any |= outside;
        // Parallel to a plane the origin is outside of: the ray never enters.
        if (korvane_math::any((korvane_math::abs(den) <= kEpsilon) & outside)) return std::nullopt;
        const F32x4 t = -s / den;
        const Mask4 later_entry = (den < -kEpsilon) & (t > t_enter);
        t_enter = korvane_math::select(later_entry, t, t_enter);
        enter_bundle = korvane_math::select(
            later_entry, korvane_math::U32x4{uint32_t(bundle), uint32_t(bundle), uint32_t(bundle), uint32_t(bundle)},
            enter_bundle);
        enter_normal = korvane_math::select(later_entry, u, enter_normal);
        t_exit = korvane_math::select(den > kEpsilon, korvane_math::min_ignore_nan(t_exit, t), t_exit);
    }
    if (!korvane_math::any(outside_any)) {
        if (skip_inside) return std::nullopt;
        return phys_raycast::RayHit{0.0f, -ray.direction};
    }
    int lane = 0;
    for (int l = 1; l < 4; ++l) {
        if (t_enter[l] > t_enter[lane] || (t_enter[l] == t_enter[lane] && enter_bundle[l] < enter_bundle[lane]))
            lane = l;
    }
    const float entry = t_enter[lane];
    const float t_out = std::min({t_exit[0], t_exit[1], t_exit[2], t_exit[3]});
    if (entry >= max_distance) return std::nullopt;
    if (!(entry > 0.0f && entry < t_out)) return std::nullopt;
    if (!(entry > -kLargest)) velor_utils::fatal(kRaycastNormalMissing);
    return phys_raycast::RayHit{entry, enter_normal.lane(lane)};
}

std::optional<PointContainment> ConvexHull::contains_point_with_threshold(const Vec3& p, float threshold) const {
    for (const PlaneBundle& b : bounding_planes) {
        // Signed distance of p from each plane: n · (p − n·d).
        const F32x4 s = b.normal_x * (p[0] - b.normal_x * b.offset) + b.normal_y * (p[1] - b.normal_y * b.offset) +
                        b.normal_z * (p[2] - b.normal_z * b.offset);
        if (korvane_math::all(s <= -threshold)) continue;
        if (korvane_math::any(s >= threshold)) return PointContainment::Outside;
        for (int lane = 0; lane < 4; ++lane) {
            if (b.offset[lane] != kFillerPlaneOffset && std::fabs(s[lane]) < threshold)
                return PointContainment::OnSurface;
        }
    }
    return PointContainment::Inside;
}

Vec3 ConvexHull::outermost_face_normal(const Vec3& p) const {
    float farthest = -kLargest;
    Vec3 normal = Vec3::unit(1);
    for (const PlaneBundle& b : bounding_planes) {
        const F32x4 s = b.normal_x * p[0] + b.normal_y * p[1] + b.normal_z * p[2] - b.offset;
        for (int lane = 0; lane < 4; ++lane) {
            if (b.offset[lane] == kFillerPlaneOffset || !(s[lane] > farthest)) continue;
            farthest = s[lane];
            normal = Vec3{{b.normal_x[lane], b.normal_y[lane], b.normal_z[lane]}};
        }
    }
    return normal;
}

}  // namespace phys_collision
