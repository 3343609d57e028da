/*
 * Answers support, center, shift and scale queries for four convex hulls at a time, one per SIMD
 * lane. The query methods of ConvexHullWide start from hull ids, while ResolvedHullsWide holds
 * hull pointers found beforehand, so several queries can share one round of lookups. A null
 * pointer marks a lane without a hull, and results in unused lanes stay zero. An id that is needed
 * but has no hull ends in velor_utils::fatal.
 */
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

#include <algorithm>

namespace phys_collision {
namespace {

// The container is checked per lookup, so a null one goes unnoticed when no lane is looked up, as
// with a pair_count of 0.
const ConvexHull& lookup(const ShapeContainer* container, uint64_t id, std::string_view missing) {
    if (container == nullptr) velor_utils::fatal(kContainerRequired);
    return lookup_hull(*container, id, missing);
}

// Calls value for the hulls of the first pair_count lanes: a count of 2 fills lanes 0 and 1 and
// leaves 2 and 3 at zero, and a count of 6 fills all four.
template <class PerHull>
Vec3x4 per_lane(const uint64_t (&ids)[4], const ShapeContainer* container, uint64_t pair_count, PerHull&& value) {
    Vec3x4 out = Vec3x4::zero();
    // The minimum is taken in 64 bits, before the cast, so a huge count cannot wrap to a negative
    // int.
    const int lanes = static_cast<int>(std::min<uint64_t>(pair_count, 4));
    for (int lane = 0; lane < lanes; ++lane) out.set_lane(lane, value(lookup(container, ids[lane], kInvalidShapeId)));
    return out;
}

// The hull of an id in a container's hull set (none where the container has no hulls).
const ConvexHull* find_hull(const ShapeSet<ConvexHull>* hulls, uint64_t id, std::string_view missing) {
    const ConvexHull* hull = hulls != nullptr ? hulls->find(id) : nullptr;
    // lookup_hull dereferences the result, so a null must not get past this point.
    if (hull == nullptr) velor_utils::fatal(missing);
    return hull;
}

}  // namespace

const ConvexHull& lookup_hull(const ShapeContainer& shapes, uint64_t id, std::string_view missing) {
    return *find_hull(shapes.set<ConvexHull>(), id, missing);
}

SupportPoints ConvexHullWide::support_point_local_masked(const Vec3x4& direction, const ShapeContainer* container,
                                                         korvane_math::Mask4 skip) const {
    // The mask is needed twice: here it keeps ids in skipped lanes from being looked up, then it
    // keeps those lanes out of the search.
    return resolve_hulls(*this, container, skip).support_point_local_masked(direction, skip);
}

ResolvedHullsWide resolve_hulls(const ConvexHullWide& wide, const ShapeContainer* container,
                                korvane_math::Mask4 inactive) {
    // Checked before the lanes, so a null container is fatal even if every lane is inactive.
    if (container == nullptr) velor_utils::fatal(kSupportWithoutContainer);
    ResolvedHullsWide out;
    const ShapeSet<ConvexHull>* hulls = nullptr;  // found at the first lane that needs it
    for (int lane = 0; lane < 4; ++lane) {
        if (inactive[lane] != 0 || wide.ids[lane] == kFillerHullId) continue;
        if (hulls == nullptr) hulls = container->set<ConvexHull>();
        out.hulls[lane] = find_hull(hulls, wide.ids[lane], kHullMustExist);
    }
    return out;
}

// Unlike resolve_hulls, this has no test for kFillerHullId: each lane below pair_count must name a
// hull in the container.
ResolvedHullsWide resolve_filled_hulls(const ConvexHullWide& wide, const ShapeContainer& container, uint64_t pair_count,
                                       std::string_view missing) {
    ResolvedHullsWide out;
    const int lanes = static_cast<int>(std::min<uint64_t>(pair_count, 4));
    // The hull set once for all lanes (finding it walks the container's sets).
    const ShapeSet<ConvexHull>* const hulls = lanes > 0 ? container.set<ConvexHull>() : nullptr;
    for (int lane = 0; lane < lanes; ++lane) out.hulls[lane] = find_hull(hulls, wide.ids[lane], missing);
    return out;
}

Vec3x4 ResolvedHullsWide::centers() const {
    Vec3x4 out = Vec3x4::zero();
    for (int lane = 0; lane < 4; ++lane)
        if (hulls[lane] != nullptr) out.set_lane(lane, hulls[lane]->center);
    return out;
}

Vec3x4 ResolvedHullsWide::shifts() const {
    Vec3x4 out = Vec3x4::zero();
    for (int lane = 0; lane < 4; ++lane)
        if (hulls[lane] != nullptr) out.set_lane(lane, hulls[lane]->shift.value_or(korvane_math::Vec3::zero()));
    return out;
}

F32x4 ResolvedHullsWide::scales() const {
    // Lanes without a hull keep a scale of 0, not 1.
    F32x4 out{};
    for (int lane = 0; lane < 4; ++lane)
        if (hulls[lane] != nullptr) out[lane] = hull_scale(*hulls[lane]);
    return out;
}

SupportPoints ResolvedHullsWide::support_point_local_masked(const Vec3x4& direction, korvane_math::Mask4 skip) const {
    // Index 0 is also a valid answer, so a caller needs the mask or the hull pointers to recognise
    // an unanswered lane.
    SupportPoints out{Vec3x4::zero(), U32x4{0, 0, 0, 0}};
    for_each_support_index(*this, direction, skip, [&](int lane, const ConvexHull& hull, uint64_t index) {
        out.points.set_lane(lane, hull.point(index));
        out.indices[lane] = static_cast<uint32_t>(index);
    });
    return out;
}

// Gathers both sides' queries, up to eight, into one batch and then scatters the points back to
// their side and lane.
void support_points_local_masked(const ResolvedHullsWide& a, const Vec3x4& direction_a, const ResolvedHullsWide& b,
                                 const Vec3x4& direction_b, korvane_math::Mask4 skip, Vec3x4& on_a, Vec3x4& on_b) {
    SupportBatch batch;
    // Records where each batch entry came from: 0 to 3 for a, 4 to 7 for b. Entry value 6 goes to
    // lane 2 of on_b.
    int lane_of[kSupportBatchLimit];
    const uint32_t asked = korvane_math::lane_bits(skip == korvane_math::Mask4{});
    auto ask = [&](const ResolvedHullsWide& side, const Vec3x4& direction, int offset) {
        // Clears the lowest set bit each turn: with only lane 1 skipped, asked is 0b1101 and lanes
        // 0, 2 and 3 are visited.
        for (uint32_t lanes = asked; lanes != 0; lanes &= lanes - 1) {
            const int lane = std::countr_zero(lanes);
            // Lanes without a hull take no batch slot, so a slot number does not give the lane.
            if (side.hulls[lane] == nullptr) continue;
            batch.hulls[batch.count] = side.hulls[lane];
            batch.x[batch.count] = direction.x[lane];
            batch.y[batch.count] = direction.y[lane];
            batch.z[batch.count] = direction.z[lane];
            lane_of[batch.count++] = offset + lane;
        }
    };
    ask(a, direction_a, 0);
    ask(b, direction_b, 4);
    uint64_t indices[kSupportBatchLimit];
    support_indices_local(batch, indices);
    // Cleared only after both directions were copied into the batch.
    on_a = Vec3x4::zero();
    on_b = Vec3x4::zero();
    for (size_t i = 0; i < batch.count; ++i) {
        put_point(lane_of[i] < 4 ? on_a : on_b, lane_of[i] % 4, *batch.hulls[i], indices[i]);
    }
}

Vec3x4 ConvexHullWide::get_center(const ShapeContainer* container, uint64_t pair_count) const {
    return per_lane(ids, container, pair_count, [](const ConvexHull& hull) { return hull.center; });
}

Vec3x4 ConvexHullWide::get_convexhull_shift_wide(const ShapeContainer* container, uint64_t pair_count) const {
    return per_lane(ids, container, pair_count,
                    [](const ConvexHull& hull) { return hull.shift.value_or(korvane_math::Vec3::zero()); });
}

F32x4 ConvexHullWide::hull_scale_wide(const ShapeContainer* container, uint64_t pair_count) const {
    F32x4 out{};
    const int lanes = static_cast<int>(std::min<uint64_t>(pair_count, 4));
    for (int lane = 0; lane < lanes; ++lane) out[lane] = hull_scale(lookup(container, ids[lane], kInvalidShapeId));
    return out;
}

}  // namespace phys_collision
