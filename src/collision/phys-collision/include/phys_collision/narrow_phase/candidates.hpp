#pragma once
// The four-lane candidate set of the box-shaped face-clipping testers: up to
// N candidates per lane in a face frame, reduced per lane to four contacts
// that span the largest area. And the table that picks a box face's tangent
// axes and half spans from its normal axis.

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "korvane_math/wide.hpp"
#include "velor_utils/fatal.hpp"

namespace phys_collision {

using korvane_math::F32x4;
using korvane_math::Mask4;
using korvane_math::U32x4;

inline constexpr std::string_view kCandidateIndexOutOfRange = "candidate index out of range";

struct CandidateEntry {
    F32x4 x{};
    F32x4 y{};
    F32x4 depth{};
    U32x4 feature_id{};
};

template <size_t N>
struct Candidates {
    std::array<CandidateEntry, N> entries{};
    U32x4 counts{};

    // Appends (x, y, feature id) to every lane below lane_count whose mask is set.
    void add(const CandidateEntry& candidate, Mask4 mask, uint32_t lane_count) {
        for (uint32_t lane = 0; lane < 4 && lane < lane_count; ++lane) {
            if (mask[lane] == 0) continue;
            const uint32_t slot = counts[lane];
            if (slot >= N) velor_utils::fatal(kCandidateIndexOutOfRange);
            entries[slot].x[lane] = candidate.x[lane];
            entries[slot].y[lane] = candidate.y[lane];
            entries[slot].feature_id[lane] = candidate.feature_id[lane];
            counts[lane] = slot + 1;
        }
    }

    // Keeps per lane at most four of the first max_count entries (valid: below
    // the lane's count and deeper than minimum_depth) in entries 0 to 3 and
    // writes which of the four slots exist.
    void reduce_by_make_max_area(F32x4 minimum_depth, F32x4 epsilon_scale, Mask4 (&contact_exists)[4],
                                 uint32_t max_count, U32x4 lane_counts);
};

template <size_t N>
void Candidates<N>::reduce_by_make_max_area(F32x4 minimum_depth, F32x4 epsilon_scale, Mask4 (&contact_exists)[4],
                                            uint32_t max_count, U32x4 lane_counts) {
    using korvane_math::select;
    using korvane_math::splat;
    if (max_count == 0) {
        for (Mask4& exists : contact_exists) exists = korvane_math::mask_splat(false);
        return;
    }
    if (max_count > N) max_count = N;
    auto valid = [&](uint32_t k) {
        return reinterpret_cast<Mask4>(lane_counts > k) & (entries[k].depth > minimum_depth);
    };
    auto pick = [](CandidateEntry& chosen, Mask4 take, const CandidateEntry& e) {
        chosen.x = select(take, e.x, chosen.x);
        chosen.y = select(take, e.y, chosen.y);
        chosen.depth = select(take, e.depth, chosen.depth);
        chosen.feature_id = select(take, e.feature_id, chosen.feature_id);
    };
    constexpr float kLowest = -std::numeric_limits<float>::max();
    // First: the deepest, biased toward extreme points; earlier entries win ties.
    CandidateEntry first;
    F32x4 best_score = splat(kLowest);
    for (uint32_t k = 0; k < max_count; ++k) {
        const CandidateEntry& e = entries[k];
        const F32x4 bias = splat(0.01f) * epsilon_scale * korvane_math::abs(splat(0.51f) * e.x + splat(0.6f) * e.y);
        const F32x4 score = select(e.depth >= 0.0f, e.depth + bias, e.depth);
        const Mask4 better = valid(k) & (score > best_score);
        best_score = select(better, score, best_score);
        pick(first, better, e);
    }
    // Second: the farthest from the first.
    CandidateEntry second = first;
    F32x4 d2 = splat(0.0f);
    for (uint32_t k = 0; k < max_count; ++k) {
        const CandidateEntry& e = entries[k];
        const F32x4 dx = e.x - first.x;
        const F32x4 dy = e.y - first.y;
        const F32x4 distance = dx * dx + dy * dy;
        const Mask4 better = valid(k) & (distance > d2);
        d2 = select(better, distance, d2);
        pick(second, better, e);
    }
    // Third and fourth: the largest triangles on either side of the first two.
    CandidateEntry lowest = first, highest = first;
    F32x4 area_min = splat(0.0f), area_max = splat(0.0f);
    for (uint32_t k = 0; k < max_count; ++k) {
        const CandidateEntry& e = entries[k];
        F32x4 area = (second.y - first.y) * (e.x - first.x) - (second.x - first.x) * (e.y - first.y);
        area = select(e.depth < 0.0f, area * 0.2f, area);
        const Mask4 lower = valid(k) & (area < area_min);
        const Mask4 higher = valid(k) & (area > area_max);
        area_min = select(lower, area, area_min);
        area_max = select(higher, area, area_max);
        pick(lowest, lower, e);
        pick(highest, higher, e);
    }
    const F32x4 area_threshold = d2 * d2 * 0.000001f;
    contact_exists[0] = best_score != kLowest;
    contact_exists[1] = d2 > epsilon_scale * epsilon_scale * 0.000001f;
    contact_exists[2] = area_min * area_min > area_threshold;
    contact_exists[3] = area_max * area_max > area_threshold;
    entries[0] = first;
    if (N > 1) entries[1] = second;
    if (N > 2) entries[2] = lowest;
    if (N > 3) entries[3] = highest;
}

// Tangent axes of a box face by its normal axis: (tangent x, tangent y) for
// a normal along x, along y, along z (0 = x, 1 = y, 2 = z).
struct CuboidFaceInitConfig {
    uint8_t axes[6];

    // The two tangent columns of the rotation for the face normal of each lane
    // (x where normal_is_x, else y where normal_is_y, else z).
    template <class Columns>
    std::array<typename Columns::value_type, 2> get_x_y_tangent(const Columns& columns, Mask4 normal_is_x,
                                                                Mask4 normal_is_y) const {
        return {choose(columns, 0, normal_is_x, normal_is_y), choose(columns, 1, normal_is_x, normal_is_y)};
    }
    // Half extents along tangent x, tangent y and the normal axis.
    template <class HalfExtents>
    std::array<F32x4, 3> get_half_span_xyz(const HalfExtents& half, Mask4 normal_is_x, Mask4 normal_is_y) const {
        const std::array<F32x4, 3> h{half.x, half.y, half.z};
        auto pick = [&](size_t which) {
            return korvane_math::select(normal_is_x, h[axes[which]],
                                        korvane_math::select(normal_is_y, h[axes[2 + which]], h[axes[4 + which]]));
        };
        const F32x4 normal =
            korvane_math::select(normal_is_x, half.x, korvane_math::select(normal_is_y, half.y, half.z));
        return {pick(0), pick(1), normal};
    }

private:
    template <class Columns>
    typename Columns::value_type choose(const Columns& columns, size_t which, Mask4 normal_is_x,
                                        Mask4 normal_is_y) const {
        return korvane_math::select(
            normal_is_x, columns[axes[which]],
            korvane_math::select(normal_is_y, columns[axes[2 + which]], columns[axes[4 + which]]));
    }
};

inline constexpr CuboidFaceInitConfig kCuboidCuboidFaces{{2, 1, 0, 2, 1, 0}};
inline constexpr CuboidFaceInitConfig kCuboidRoundFaces{{1, 2, 2, 0, 0, 1}};

}  // namespace phys_collision
