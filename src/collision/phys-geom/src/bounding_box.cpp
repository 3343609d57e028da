/*
 * Encloses a rotated box in an axis-aligned one about the same centre.
 */
#include "phys_geom/bounding_box.hpp"

#include <cmath>

namespace phys_geom {

Aabb3 OrientedBoundingBox3::axis_aligned_bounding_box() const {
    const korvane_math::Mat3 r = rotation.rotation_matrix();
    Vec3 extent{};
    for (size_t i = 0; i < 3; ++i) {
        // Absolute values give the reach of the farthest corner along axis i without visiting all
        // eight.
        extent[i] = std::fabs(r(i, 0)) * half_extents[0] + std::fabs(r(i, 1)) * half_extents[1] +
                    std::fabs(r(i, 2)) * half_extents[2];
    }
    return Aabb3{center - extent, center + extent};
}

}  // namespace phys_geom
