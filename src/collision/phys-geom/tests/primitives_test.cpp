/*
 * Checks which parameters the shape constructors accept and the exact text they return for the
 * rest, then that a cuboid keeps half of each edge length. A table of calls and expected texts
 * covers zero, negative and NaN values.
 */
#include "phys_geom/primitives.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace phys_geom {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <class T>
std::string error_of(const ShapeResult<T>& result) {
    // Mapping success to "ok" lets accepted and refused calls share one table of strings.
    return result ? std::string("ok") : result.error();
}

TEST(PrimitiveConstructors, RefuseParametersOutsideTheirConditionNaNIncluded) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // Cases with two bad values pin the order of the tests: the capsule of two NaNs reports
    // half_height, the cylinder of two zeros reports radius, and the cuboid (1, 0, -1) stops at
    // length[1].
    const Case cases[] = {
        {error_of(Sphere::create(1.0f)), "ok"},
        {error_of(Sphere::create(0.0f)), "radius > 0.0"},
        {error_of(Sphere::create(kNaN)), "radius > 0.0"},
        {error_of(Capsule::create(0.0f, 1.0f)), "ok"},
        {error_of(Capsule::create(-1.0f, 1.0f)), "half_height >= 0.0"},
        {error_of(Capsule::create(kNaN, kNaN)), "half_height >= 0.0"},
        {error_of(Capsule::create(1.0f, kNaN)), "radius > 0.0"},
        {error_of(Cylinder::create(0.0f, 1.0f)), "half_height > 0.0"},
        {error_of(Cylinder::create(0.0f, 0.0f)), "radius > 0.0"},
        {error_of(Cylinder::create(kNaN, 1.0f)), "half_height > 0.0"},
        {error_of(Cuboid::create(Vec3{{1.0f, 1.0f, 1.0f}})), "ok"},
        {error_of(Cuboid::create(Vec3{{1.0f, 0.0f, -1.0f}})), "length[1] > 0.0"},
        {error_of(Cuboid::create(Vec3{{1.0f, 1.0f, kNaN}})), "length[2] > 0.0"},
        {error_of(Ellipsoid::create(Vec3{{1.0f, kNaN, 1.0f}})), "Ellipsoid semi-axes must be positive"},
        {error_of(Ellipsoid::create(Vec3{{1.0f, 1.0f, 0.0f}})), "Ellipsoid semi-axes must be positive"},
    };
    // Several cases expect the same text, so the number identifies the one that failed.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(PrimitiveConstructors, CuboidStoresHalfTheEdgeLengths) {
    const auto cuboid = Cuboid::create(Vec3{{1.0f, 2.0f, 4.0f}});
    // Stops the test before a failed result is dereferenced.
    ASSERT_TRUE(cuboid);
    EXPECT_EQ(cuboid->half_extents, (Vec3{{0.5f, 1.0f, 2.0f}}));
}

}  // namespace
}  // namespace phys_geom
