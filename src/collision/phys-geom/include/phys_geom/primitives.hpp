#pragma once
// Primitive shapes, each centred on its local origin. Constructors validate
// their parameters (NaN fails every check) and return the failed condition as
// the error text.

#include <string>
#include <variant>

#include "korvane_math/vec.hpp"
#include "velor_utils/result.hpp"

namespace phys_geom {

using korvane_math::Vec3;

template <class T>
using ShapeResult = velor_utils::Result<T, std::string>;

struct Sphere {
    float radius;
    static ShapeResult<Sphere> create(float radius);
};

// The points within radius of the segment of length 2·half_height along the
// shape axis; half_height 0 is a sphere.
struct Capsule {
    float half_height;
    float radius;
    static ShapeResult<Capsule> create(float half_height, float radius);
};

struct Cylinder {
    float half_height;
    float radius;
    static ShapeResult<Cylinder> create(float half_height, float radius);
};

struct Cuboid {
    Vec3 half_extents;
    // From the three full edge lengths.
    static ShapeResult<Cuboid> create(const Vec3& lengths);
};

struct Ellipsoid {
    Vec3 semi_axes;
    static ShapeResult<Ellipsoid> create(const Vec3& semi_axes);
};

// The plane y = 0 of its frame; outward normal +y, solid side y < 0.
struct InfinitePlane {};

// A triangle of three vertices, for callers that convert meshes.
struct Triangle {
    Vec3 a, b, c;
};

using Primitive = std::variant<Sphere, Capsule, Cylinder, Cuboid, Ellipsoid, InfinitePlane>;

}  // namespace phys_geom
