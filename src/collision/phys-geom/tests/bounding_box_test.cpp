/*
 * Checks the enclosing box of an oriented box for no rotation, a quarter turn and a quaternion
 * that is not of unit length.
 */
#include "phys_geom/bounding_box.hpp"

#include <gtest/gtest.h>

namespace phys_geom {
namespace {

TEST(OrientedBoundingBox, IdentityGivesCentrePlusMinusHalfExtentsExactly) {
    // These values and their sums are exact in binary floating point, so the results can be
    // compared without a tolerance.
    const OrientedBoundingBox3 box{Quat::identity(), Vec3{{1.0f, -2.0f, 3.0f}}, Vec3{{0.5f, 0.25f, 2.0f}}};
    const Aabb3 aabb = box.axis_aligned_bounding_box();
    EXPECT_EQ(aabb.min, (Vec3{{0.5f, -2.25f, 1.0f}}));
    EXPECT_EQ(aabb.max, (Vec3{{1.5f, -1.75f, 5.0f}}));
}

TEST(OrientedBoundingBox, QuarterTurnAboutZSwapsTheXAndYExtents) {
    // The components are the rounded sine and cosine of 45 degrees, so this test needs a
    // tolerance.
    const OrientedBoundingBox3 box{Quat{0.0f, 0.0f, 0.7071068f, 0.7071068f}, Vec3::zero(), Vec3{{1.0f, 2.0f, 3.0f}}};
    const Aabb3 aabb = box.axis_aligned_bounding_box();
    EXPECT_NEAR(aabb.max[0], 2.0f, 1e-6f);
    EXPECT_NEAR(aabb.max[1], 1.0f, 1e-6f);
    EXPECT_NEAR(aabb.max[2], 3.0f, 1e-6f);
    EXPECT_NEAR(aabb.min[0], -2.0f, 1e-6f);
}

TEST(OrientedBoundingBox, RotationIsNotNormalised) {
    // A quaternion of norm 2 scales the rotation by 4.
    const OrientedBoundingBox3 box{Quat{0.0f, 0.0f, 0.0f, 2.0f}, Vec3::zero(), Vec3{{1.0f, 1.0f, 1.0f}}};
    EXPECT_EQ(box.axis_aligned_bounding_box().max, (Vec3{{4.0f, 4.0f, 4.0f}}));
}

}  // namespace
}  // namespace phys_geom
