/*
 * Validates parameters before building a shape. Each create tests them in a fixed order and
 * returns the text of the first condition that fails, so with several bad values the order decides
 * what the caller reads.
 */
#include "phys_geom/primitives.hpp"

#include <string_view>

namespace phys_geom {
namespace {

constexpr std::string_view kRadiusPositive = "radius > 0.0";
constexpr std::string_view kHalfHeightNonNegative = "half_height >= 0.0";
constexpr std::string_view kHalfHeightPositive = "half_height > 0.0";
constexpr std::string_view kLengthPositive[3] = {"length[0] > 0.0", "length[1] > 0.0", "length[2] > 0.0"};
constexpr std::string_view kSemiAxesPositive = "Ellipsoid semi-axes must be positive";

// Written as positive tests so that NaN fails them.
bool positive(float value) { return value > 0.0f; }
bool non_negative(float value) { return value >= 0.0f; }

// The conditions are views, but the result's error type is an owning string, so the text is copied
// here.
auto failed(std::string_view condition) { return velor_utils::error(std::string(condition)); }

}  // namespace

ShapeResult<Sphere> Sphere::create(float radius) {
    if (!positive(radius)) return failed(kRadiusPositive);
    return Sphere{radius};
}

ShapeResult<Capsule> Capsule::create(float half_height, float radius) {
    // Zero is accepted here but not for a cylinder, which would then be a flat disc.
    if (!non_negative(half_height)) return failed(kHalfHeightNonNegative);
    if (!positive(radius)) return failed(kRadiusPositive);
    return Capsule{half_height, radius};
}

ShapeResult<Cylinder> Cylinder::create(float half_height, float radius) {
    // The radius comes first, the reverse of the capsule: a cylinder of (0, 0) reports its radius.
    if (!positive(radius)) return failed(kRadiusPositive);
    if (!positive(half_height)) return failed(kHalfHeightPositive);
    return Cylinder{half_height, radius};
}

ShapeResult<Cuboid> Cuboid::create(const Vec3& lengths) {
    for (size_t axis = 0; axis < 3; ++axis) {
        if (!positive(lengths[axis])) return failed(kLengthPositive[axis]);
    }
    return Cuboid{0.5f * lengths};
}

ShapeResult<Ellipsoid> Ellipsoid::create(const Vec3& semi_axes) {
    if (!positive(semi_axes[0]) || !positive(semi_axes[1]) || !positive(semi_axes[2])) {
        return failed(kSemiAxesPositive);
    }
    return Ellipsoid{semi_axes};
}

}  // namespace phys_geom
