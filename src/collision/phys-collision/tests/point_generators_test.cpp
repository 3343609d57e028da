#include "phys_collision/narrow_phase/point_generators.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

    // Lane 0: aligned to 0.99992, f = 0.4 blends P0 toward the point; lane 1:
    // tilted with |b| = |c| and c < 0, the point is P3; lane 2: the point at the
    // centre, c = 0 is not above zero, so it is P3 too.
    normals = Vec3x4::broadcast(v(0.6f, 0.8f, 0));
    normals.set_lane(0, v(std::sqrt(1.0f - 0.99992f * 0.99992f), 0.99992f, 0));
    points = Vec3x4::broadcast(v(0, 0, 0));
    points.set_lane(0, v(0.5f, 0, 0.1f));
    points.set_lane(1, v(0.4f, 0, -0.4f));
    const auto mixed = generate_interior_points(cylinder, normals, points);
    EXPECT_NEAR(mixed[0][0], 0.6f * 0.5f + 0.4f * 2.0f, 5e-3f);
    EXPECT_NEAR(mixed[1][0], 0.6f * 0.1f, 5e-3f);
    for (const auto& [lane, p3] : {std::pair{1, v(0.4f, 0, -0.4f)}, std::pair{2, v(0, 0, 0)}}) {
        EXPECT_FLOAT_EQ(mixed[0][lane], 2.0f) << lane;  // P0 and P2 stay on the rim
        EXPECT_FLOAT_EQ(mixed[5][lane], 2.0f) << lane;
        EXPECT_FLOAT_EQ(mixed[6][lane], p3[0]) << lane;
        EXPECT_FLOAT_EQ(mixed[7][lane], p3[2]) << lane;
    }
}

}  // namespace
}  // namespace phys_collision
