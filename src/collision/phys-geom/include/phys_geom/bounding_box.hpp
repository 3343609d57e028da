#pragma once
// Axis-aligned and oriented boxes.

#include "korvane_math/vec.hpp"

namespace phys_geom {

using korvane_math::Quat;
using korvane_math::Vec3;

struct Aabb3 {
    Vec3 min;
    Vec3 max;
};

struct OrientedBoundingBox3 {
    Quat rotation;  // box axes -> outer frame; used as given, not normalised
    Vec3 center;
    Vec3 half_extents;

    // The smallest axis-aligned box of the outer frame that holds this box.
    Aabb3 axis_aligned_bounding_box() const;
};

// Shapes that compute their own local box (height field, runtime hull).
class ComputeAabb3 {
public:
    virtual ~ComputeAabb3() = default;
    virtual Aabb3 compute_aabb() const = 0;
};

}  // namespace phys_geom
