/*
 * Checks four-lane shape code: filling a cuboid's lanes from a range of records, and picking,
 * separately in each lane, the triangle vertex farthest along a direction. The triangle cases set
 * some lanes and read the others to pin down the default fill, then aim directions at ties and NaN
 * dot products, where the order of comparison decides the answer.
 */
#include "phys_collision/shapes/wide_shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace phys_collision {
namespace {

using korvane_math::Vec3;

TEST(WideShapes, CuboidCreateFillsTheFirstLanesAndZerosTheRest) {
    const std::vector<Vec3> records{Vec3{{1, 2, 3}}, Vec3{{4, 5, 6}}};
    const auto identity = [](const Vec3& half) { return half; };
    const CuboidWide one = CuboidWide::create<1>(records.begin(), records.end(), identity);
    EXPECT_EQ(one.half_extents.lane(0), (Vec3{{1, 2, 3}}));
    for (int lane = 1; lane < 4; ++lane) EXPECT_EQ(one.half_extents.lane(lane), Vec3::zero());
    const CuboidWide two = CuboidWide::create<2>(records.begin(), records.end(), identity);
    EXPECT_EQ(two.half_extents.lane(1), (Vec3{{4, 5, 6}}));
    // Two records cannot fill three lanes, and that is fatal rather than a short fill padded with
    // zeros.
    EXPECT_THROW((void)CuboidWide::create<3>(records.begin(), records.end(), identity), velor_utils::FatalError);
}

TEST(WideShapes, TriangleFillAndSupportTies) {
    TriangleWide triangles;
    triangles.a.set_lane(0, Vec3{{0, 0, 0}});
    triangles.b.set_lane(0, Vec3{{1, 0, 0}});
    triangles.c.set_lane(0, Vec3{{0, 0, 1}});
    triangles.a.set_lane(1, Vec3{{0, 2, 0}});
    triangles.b.set_lane(1, Vec3{{5, 2, 0}});
    triangles.c.set_lane(1, Vec3{{0, 2, 5}});
    // Lanes 2 and 3 were not set above, so they show what a new TriangleWide holds: the three unit
    // axis points.
    for (int lane = 2; lane < 4; ++lane) {
        EXPECT_EQ(triangles.a.lane(lane), (Vec3{{1, 0, 0}}));
        EXPECT_EQ(triangles.b.lane(lane), (Vec3{{0, 1, 0}}));
        EXPECT_EQ(triangles.c.lane(lane), (Vec3{{0, 0, 1}}));
    }
    // Along the normal of each filled triangle every vertex ties: a wins.
    Vec3x4 up = Vec3x4::broadcast(Vec3{{0, 1, 0}});
    // Against +z the default triangle scores 0, 0 and 1, so c wins in this lane.
    up.set_lane(2, Vec3{{0, 0, 1}});
    up.set_lane(3, Vec3{{std::nanf(""), 0, 0}});
    const SupportPoints support = triangles.support_point_local(up);
    EXPECT_EQ(support.points.lane(0), triangles.a.lane(0));
    EXPECT_EQ(support.points.lane(1), triangles.a.lane(1));
    EXPECT_EQ(support.points.lane(2), (Vec3{{0, 0, 1}}));
    EXPECT_EQ(support.points.lane(3), (Vec3{{1, 0, 0}}));  // all NaN: a stays
    // The index is 0 even in lane 2, where c won, so it does not number the winning vertex.
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(support.indices[lane], 0u);
    // In lane 1 the scores are 0 for a, 5 for b and 2.5 for c.
    const SupportPoints along_x = triangles.support_point_local(Vec3x4::broadcast(Vec3{{1, 0, 0.5f}}));
    EXPECT_EQ(along_x.points.lane(1), triangles.b.lane(1));

    // A vertex whose dot product is NaN (an infinite coordinate times 0) loses to any other:
    // b over a NaN a, and c over a and b that are both NaN.
    const float inf = std::numeric_limits<float>::infinity();
    TriangleWide unbounded;
    unbounded.a = Vec3x4::broadcast(Vec3{{inf, 0, 0}});
    unbounded.b.set_lane(0, Vec3{{0, 1, 0}});
    unbounded.c.set_lane(0, Vec3{{0, 0, 0}});
    unbounded.b.set_lane(1, Vec3{{inf, 0, 0}});
    unbounded.c.set_lane(1, Vec3{{0, 0, 1}});
    // In lane 1 c wins with a score of only 0, so no positive score is needed to replace a NaN.
    const SupportPoints skipping = unbounded.support_point_local(Vec3x4::broadcast(Vec3{{0, 1, 0}}));
    EXPECT_EQ(skipping.points.lane(0), (Vec3{{0, 1, 0}}));
    EXPECT_EQ(skipping.points.lane(1), (Vec3{{0, 0, 1}}));
}

}  // namespace
}  // namespace phys_collision
