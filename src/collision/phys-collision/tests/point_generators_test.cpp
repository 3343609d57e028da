#include "phys_collision/narrow_phase/point_generators.hpp"

#include <gtest/gtest.h>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

TEST(HaltonPoints, FirstIndicesInTheUnitBox) {
    const auto points = halton_points_in_box(phys_geom::Aabb3{v(0, 0, 0), v(1, 1, 1)}, 1, 3);
    ASSERT_EQ(points.size(), 3u);
    const Vec3 expected[3] = {v(0.5f, 1.0f / 3.0f, 0.2f), v(0.25f, 2.0f / 3.0f, 0.4f), v(0.75f, 1.0f / 9.0f, 0.6f)};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(points[i][k], expected[i][k], 1e-7f);
    }
    EXPECT_EQ(halton_points_in_box(phys_geom::Aabb3{v(2, 2, 2), v(3, 3, 3)}, 0, 0).front(), v(2, 2, 2));
    EXPECT_TRUE(halton_points_in_box(phys_geom::Aabb3{}, 4, 3).empty());
}

TEST(CapPoints, RimPointsForASquareCapAndABlendWhenTilted) {
    const CylinderWide cylinder{splat(1.0f), splat(2.0f)};
    Vec3x4 normals = Vec3x4::broadcast(v(0, 1, 0));
    normals.set_lane(1, v(0.6f, 0.8f, 0));                // tilted: f = 0, the point replaces its rim point
    Vec3x4 points = Vec3x4::broadcast(v(0.5f, 0, 0.5f));  // |b| = |c|: z dominates
    points.set_lane(1, v(-0.7f, 0, 0.3f));
    const auto out = generate_interior_points(cylinder, normals, points);
    const float rim[8] = {2, 0, -2, 0, 0, 2, 0, -2};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k][0], rim[k]) << k;
    EXPECT_FLOAT_EQ(out[2][1], -0.7f);  // P1 (x dominates, b ≤ 0) is the point itself
    EXPECT_FLOAT_EQ(out[3][1], 0.3f);
    EXPECT_EQ(out[0][1], 2.0f);
}

}  // namespace
}  // namespace phys_collision
