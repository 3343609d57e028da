#pragma once
// ConvexHullWide: the hulls of four pairs, as ids into the container's hull
// set; everything else is looked up per lane.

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

}  // namespace phys_collision
