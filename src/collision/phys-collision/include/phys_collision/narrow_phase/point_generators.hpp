#pragma once
// Small point generators of the narrow phase: four candidate points on a
// cylinder cap, and quasi-random sample points inside a box.

#include <array>
#include <cstdint>
#include <vector>

#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_geom/bounding_box.hpp"

namespace phys_collision {

// (x, z) of four cap points per lane: the rim points (r, 0), (−r, 0), (0, r),
// (0, −r), the one on the side of the point's dominant coordinate blended
// toward the point as the normal leaves the axis.
std::array<F32x4, 8> generate_interior_points(const CylinderWide& cylinder, const Vec3x4& local_normal,
                                              const Vec3x4& local_point);

// Point i = min + (max − min) ⊙ (h2(i), h3(i), h5(i)) for i = first … last.
std::vector<Vec3> halton_points_in_box(const phys_geom::Aabb3& box, uint32_t first, uint32_t last);

}  // namespace phys_collision
