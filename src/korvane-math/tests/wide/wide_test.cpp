/*
 * Checks four-lane float operations with different inputs across the lanes, covering NaN-skipping
 * extremes, masks with selection, and rotations compared with their scalar counterparts.
 */
#include "korvane_math/wide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvane_math/minmax.hpp"

namespace korvane_math {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(NanIgnoringExtremes, TheNumberWinsOverNaNInEitherPosition) {
    EXPECT_EQ(min_ignore_nan(kNaN, 2.0f), 2.0f);
    EXPECT_EQ(min_ignore_nan(2.0f, kNaN), 2.0f);
    EXPECT_EQ(max_ignore_nan(kNaN, -2.0f), -2.0f);
    EXPECT_EQ(max_ignore_nan(-2.0f, kNaN), -2.0f);
    // NaN compares unequal even to itself, so this needs isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(min_ignore_nan(kNaN, kNaN)));

    // NaN sits in a only, b only, neither and both; only lane 2 (3 against 2) tells minimum from
    // maximum.
    const F32x4 a{kNaN, 1.0f, 3.0f, kNaN};
    const F32x4 b{5.0f, kNaN, 2.0f, kNaN};
    const F32x4 lo = min_ignore_nan(a, b);
    const F32x4 hi = max_ignore_nan(a, b);
    EXPECT_EQ(lo[0], 5.0f);
    EXPECT_EQ(lo[1], 1.0f);
    EXPECT_EQ(lo[2], 2.0f);
    EXPECT_TRUE(std::isnan(lo[3]));
    EXPECT_EQ(hi[0], 5.0f);
    EXPECT_EQ(hi[1], 1.0f);
    EXPECT_EQ(hi[2], 3.0f);
}

TEST(LaneMasks, ComparisonsAndSelectionWorkPerLane) {
    // A set lane reads as -1, all bits one, and a clear lane as 0.
    const Mask4 below = lanes_below(2);
    EXPECT_EQ(below[0], -1);
    EXPECT_EQ(below[1], -1);
    EXPECT_EQ(below[2], 0);
    EXPECT_EQ(below[3], 0);
    const F32x4 chosen = select(below, splat(1.0f), splat(2.0f));
    // Lanes 1 and 2 lie on either side of the mask's edge.
    EXPECT_EQ(chosen[1], 1.0f);
    EXPECT_EQ(chosen[2], 2.0f);
    EXPECT_TRUE(any(below));
    EXPECT_FALSE(all(below));
    EXPECT_TRUE(all(lanes_below(4)));
    EXPECT_FALSE(any(lanes_below(0)));
}

TEST(UnitQuat3x4, RotationMatchesTheScalarMatrixInEveryLane) {
    // Angles are in radians, and the tilted axis already has unit length (0.36 + 0.64 = 1).
    const Quat rotations[4] = {Quat::identity(), Quat::from_axis_angle(Vec3::unit(2), 1.5707964f),
                               Quat::from_axis_angle(Vec3{{0.6f, 0.0f, 0.8f}}, 0.7f),
                               Quat::from_axis_angle(Vec3::unit(0), -2.0f)};
    UnitQuat3x4 wide = UnitQuat3x4::identity();
    Vec3x4 v = Vec3x4::zero();
    for (int i = 0; i < 4; ++i) {
        wide.set_lane(i, rotations[i]);
        // Lane 3, for example, gets (4, -2, 1.5).
        v.set_lane(i, Vec3{{1.0f + i, -2.0f, 0.5f * i}});
    }
    const Mat3x4 r = rotation_matrix(wide);
    const Vec3x4 rotated = r * v;
    // A rotation matrix's transpose is its inverse, so this must give v back, within rounding.
    const Vec3x4 back = transpose_mul(r, rotated);
    for (int i = 0; i < 4; ++i) {
        const Vec3 expected = rotations[i].rotation_matrix() * v.lane(i);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(rotated.lane(i)[k], expected[k], 1e-5f) << "lane " << i;
            EXPECT_NEAR(back.lane(i)[k], v.lane(i)[k], 1e-5f) << "lane " << i;
        }
    }
}

}  // namespace
}  // namespace korvane_math
