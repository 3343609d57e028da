#pragma once
// ConvexHullWide: the hulls of four pairs, as ids into the container's hull
// set; everything else is looked up per lane.

#include <bit>
#include <cstdint>
#include <string_view>

#include "korvane_math/wide.hpp"
#include "phys_collision/shapes/container/shape_container.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"
#include "phys_collision/shapes/wide_shapes.hpp"

namespace phys_collision {

inline constexpr uint64_t kFillerHullId = 0x1FFFFFFFFull;
inline constexpr std::string_view kSupportWithoutContainer =
    "ConvexHullWide::support_point_local called without a container";
inline constexpr std::string_view kHullMustExist = "hull must exist";
inline constexpr std::string_view kContainerRequired = "ShapeContainer is required for ConvexHullWide";

// The hull of an id, or the stop `missing` (ids come only from the model that built the set).
const ConvexHull& lookup_hull(const ShapeContainer& shapes, uint64_t id, std::string_view missing);

struct ConvexHullWide {
    uint64_t ids[4] = {kFillerHullId, kFillerHullId, kFillerHullId, kFillerHullId};

    // Per lane the support point of its own hull along its own direction
    // (stored frame, without shift); skipped or filler lanes give (0, 0, 0), 0.
    SupportPoints support_point_local_masked(const Vec3x4& direction, const ShapeContainer* container,
                                             korvane_math::Mask4 skip) const;
    // Centres (and shifts, zero when absent) of lanes below pair_count; other lanes zero.
    Vec3x4 get_center(const ShapeContainer* container, uint64_t pair_count) const;
    Vec3x4 get_convexhull_shift_wide(const ShapeContainer* container, uint64_t pair_count) const;
    // hull_scale per lane below pair_count; other lanes zero.
    F32x4 hull_scale_wide(const ShapeContainer* container, uint64_t pair_count) const;
};

// The hulls of a ConvexHullWide's lanes, looked up once for a search that asks each of them for
// many support points; filler lanes and the lanes of `inactive` hold none.
struct ResolvedHullsWide {
    const ConvexHull* hulls[4] = {nullptr, nullptr, nullptr, nullptr};

    // As ConvexHullWide's: lanes skipped or holding no hull give (0, 0, 0), 0.
    SupportPoints support_point_local_masked(const Vec3x4& direction, korvane_math::Mask4 skip) const;
    // The points alone, visiting only the lanes asked (inline: the depth search asks twice an iteration).
    Vec3x4 support_points_local_masked(const Vec3x4& direction, korvane_math::Mask4 skip) const;
    // Centres, shifts (zero when absent) and hull_scale per lane; lanes holding no hull give zero.
    Vec3x4 centers() const;
    Vec3x4 shifts() const;
    F32x4 scales() const;
    // The lanes (bit l: lane l) whose hull pays_in_pair_batch.
    uint32_t pair_batch_lanes() const {
        uint32_t lanes = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (hulls[lane] != nullptr && pays_in_pair_batch(*hulls[lane])) lanes |= 1u << lane;
        return lanes;
    }
};
// Calls visit(lane, hull, index) with the support point's index for each lane asked that holds a hull.
template <class Visit>
inline void for_each_support_index(const ResolvedHullsWide& resolved, const Vec3x4& direction, korvane_math::Mask4 skip,
                                   Visit&& visit) {
    using korvane_math::splat;
    for (uint32_t lanes = korvane_math::lane_bits(skip == korvane_math::Mask4{}); lanes != 0; lanes &= lanes - 1) {
        const int lane = std::countr_zero(lanes);
        const ConvexHull* const hull = resolved.hulls[lane];
        if (hull == nullptr) continue;
        visit(lane, *hull,
              hull->support_index_local(splat(direction.x[lane]), splat(direction.y[lane]), splat(direction.z[lane])));
    }
}

// Lane `lane` of `out` takes the hull's point `index`. By a lane choice in registers: one float
// stored into a lane of a vector read whole right after cannot be forwarded to that read, which
// then waits for the store to reach the cache (the depth search reads its support points so).
inline void put_point(Vec3x4& out, int lane, const ConvexHull& hull, uint64_t index) {
    const korvane_math::Mask4 at = korvane_math::Mask4{0, 1, 2, 3} == korvane_math::Mask4{lane, lane, lane, lane};
    out = korvane_math::select(at, Vec3x4::broadcast(hull.point(index)), out);
}

inline Vec3x4 ResolvedHullsWide::support_points_local_masked(const Vec3x4& direction, korvane_math::Mask4 skip) const {
    Vec3x4 out = Vec3x4::zero();
    for_each_support_index(*this, direction, skip, [&](int lane, const ConvexHull& hull, uint64_t index) {
        put_point(out, lane, hull, index);
    });
    return out;
}

// The points of two hull sets at once, each lane asked (not in `skip`) along its own direction of
// `direction_a` and `direction_b`: the same points as two calls of support_points_local_masked,
// asked as one batch so that the queries' steps overlap (lanes holding no hull give zero). Out of
// line: inlined into the depth search's loop it made the one-lane searches slower.
void support_points_local_masked(const ResolvedHullsWide& a, const Vec3x4& direction_a, const ResolvedHullsWide& b,
                                 const Vec3x4& direction_b, korvane_math::Mask4 skip, Vec3x4& on_a, Vec3x4& on_b);

ResolvedHullsWide resolve_hulls(const ConvexHullWide& wide, const ShapeContainer* container,
                                korvane_math::Mask4 inactive);
// Every lane below pair_count, as ConvexHullWide's per-lane queries look them up (the stop
// `missing` where an id names no hull), once for all of a tester's questions.
ResolvedHullsWide resolve_filled_hulls(const ConvexHullWide& wide, const ShapeContainer& container, uint64_t pair_count,
                                       std::string_view missing);

}  // namespace phys_collision
