#include "phys_collision/narrow_phase/cylinder_testers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

TEST(CuboidCylinderTester, BoxOnACapAndOnALyingCylinder) {
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    const CylinderWide cylinders{splat(1.0f), splat(0.3f)};
    PackedPairs pairs({{v(0.05f, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 0.75f, 0), Quat::identity(), v(0, 0, 0), about(v(0, 0, 1), 1.5707964f)},
                       {v(0, 3, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, CylinderWide>::test(box, cylinders, pairs.context, m);
    const auto cap = contacts(m, 0);
    ASSERT_EQ(cap.size(), 4u);
    for (const auto& c : cap) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(c.offset[1], -0.5f, 1e-5f);  // on the box's lower face
        EXPECT_GE(c.feature, 8u);                // interior cap points: the disc lies under the face
    }
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-5f);
    const auto lying = contacts(m, 1);
    ASSERT_EQ(lying.size(), 2u);
    for (const auto& c : lying) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
    EXPECT_NEAR(std::fabs(lying[0].offset[0] - lying[1].offset[0]), 1.0f, 1e-4f);
    EXPECT_TRUE(contacts(m, 2).empty());
}

// Lane 0: a box under an upright cylinder, on its lower cap. Lane 1: a box over the cap's edge, its face's edge
// x = 0 crossing the cap's circle. Lane 2: a box across a short lying cylinder, wider than the cylinder is long.
TEST(CuboidCylinderTester, BoxUnderACapOverACapsEdgeAndAcrossAShortSide) {
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    const CylinderWide cylinders{F32x4{1.0f, 1.0f, 0.3f, 1.0f}, splat(0.3f)};
    PackedPairs pairs({{v(0.05f, -1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0.5f, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 0.75f, 0), Quat::identity(), v(0, 0, 0), about(v(0, 0, 1), 1.5707964f)}});
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, CylinderWide>::test(box, cylinders, pairs.context, m);
    const auto under = contacts(m, 0);
    ASSERT_EQ(under.size(), 4u);
    for (const auto& c : under) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(c.offset[1], 0.5f, 1e-5f);  // on the box's upper face
    }
    EXPECT_NEAR(m.normal.lane(0)[1], -1.0f, 1e-5f);
    const auto overhang = contacts(m, 1);
    ASSERT_GE(overhang.size(), 3u);
    float nearest_x = 1.0f;
    for (const auto& c : overhang) {
        const float x = 0.5f + c.offset[0], z = c.offset[2];
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_GE(x, -1e-5f);                     // on the box's face
        EXPECT_LE(x * x + z * z, 0.09f + 1e-5f);  // and on the cap
        nearest_x = std::min(nearest_x, x);
    }
    EXPECT_NEAR(nearest_x, 0.0f, 1e-5f);  // where the face's edge crosses the rim
    const auto across = contacts(m, 2);
    ASSERT_EQ(across.size(), 2u);
    for (const auto& c : across) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.offset[0]), 0.3f, 1e-5f);  // the cylinder's ends, not the box's
    }
}

TEST(CylinderCylinderTester, StackedCoaxialAndCrossedLying) {
    const CylinderWide upper{splat(0.5f), splat(0.3f)};
    const CylinderWide lower{splat(0.5f), splat(0.4f)};
    const float quarter = 1.5707964f;
    PackedPairs pairs({// Coaxial, A stacked on B, 0.05 deep.
                       {v(0, 0.95f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       // Both lying, crossed at right angles, 0.05 deep.
                       {v(0, 0.65f, 0), about(v(0, 0, 1), quarter), v(0, 0, 0), about(v(1, 0, 0), quarter)}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CylinderWide, CylinderWide>::test(upper, lower, pairs.context, m);
    const auto stacked = contacts(m, 0);
    ASSERT_EQ(stacked.size(), 4u);
    for (const auto& c : stacked) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(korvane_math::norm(Vec3{{c.offset[0], 0, c.offset[2]}}), 0.3f, 1e-5f);  // rim of the smaller cap
        EXPECT_NEAR(c.offset[1], -0.5f, 1e-5f);
    }
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-5f);
    const auto crossed = contacts(m, 1);
    ASSERT_EQ(crossed.size(), 1u);
    EXPECT_NEAR(crossed[0].depth, 0.05f, 1e-4f);
    EXPECT_NEAR(m.normal.lane(1)[1], 1.0f, 1e-4f);
}

// Where the outlines overlap, 0.1 or 0.05 deep, contacts as offsets from A on
// A's surface: caps of unequal radii (the cut diameter of B's cap and the
// chord on the two circles' radical line), a cap on a lying side and a lying
// side across a cap (each cut at the other's end), and two lying side by side.
TEST(CylinderCylinderTester, CapsAndSidesMeetWhereTheirOutlinesOverlap) {
    const float quarter = 1.5707964f;
    CylinderWide a{splat(0.5f), splat(0.4f)}, b{splat(0.5f), splat(0.6f)};
    a.radius[1] = 0.6f;
    b.radius[1] = 0.4f;
    a.radius[2] = 0.3f;
    b.half_height[2] = 1.0f;
    b.radius[2] = 0.5f;
    a.half_height[3] = 1.0f;
    a.radius[3] = 0.3f;
    b.radius[3] = 0.5f;
    PackedPairs pairs({{v(0.6f, 0.9f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0.3f, 0.9f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0.9f, 0.95f, 0), Quat::identity(), v(0, 0, 0), about(v(0, 0, 1), quarter)},
                       {v(-0.8f, 0.75f, 0), about(v(0, 0, 1), quarter), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CylinderWide, CylinderWide>::test(a, b, pairs.context, m);
    const float foot = (0.6f + (0.36f - 0.16f) / 0.6f) * 0.5f;  // x of the radical line, lane 0
    const float chord = std::sqrt(0.36f - foot * foot);
    const std::vector<Vec3> expected[4] = {
        {v(0, -0.5f, 0), v(-0.4f, -0.5f, 0), v(foot - 0.6f, -0.5f, chord), v(foot - 0.6f, -0.5f, -chord)},
        {v(0.1f, -0.5f, 0), v(-0.6f, -0.5f, 0), v(-0.3f, -0.5f, 0.4f), v(-0.3f, -0.5f, -0.4f)},
        {v(-0.3f, -0.5f, 0), v(0.1f, -0.5f, 0)},
        {v(0.3f, -0.3f, 0), v(1.0f, -0.3f, 0)}};
    const float depth[4] = {0.1f, 0.1f, 0.05f, 0.05f};
    const auto check = [](const Convex4ContactManifoldWide& m, int lane, const std::vector<Vec3>& points, float deep) {
        SCOPED_TRACE(lane);
        const auto found = contacts(m, lane);
        ASSERT_EQ(found.size(), points.size());
        for (const auto& c : found) {
            EXPECT_NEAR(c.depth, deep, 1e-4f);
            const bool listed = std::any_of(points.begin(), points.end(),
                                            [&](const Vec3& q) { return korvane_math::norm(c.offset - q) < 1e-4f; });
            EXPECT_TRUE(listed) << c.offset[0] << " " << c.offset[1] << " " << c.offset[2];
        }
        EXPECT_NEAR(m.normal.lane(lane)[1], 1.0f, 1e-4f);
    };
    for (int lane = 0; lane < 4; ++lane) check(m, lane, expected[lane], depth[lane]);

    // The same kinds the other way round: A's cap over both ends of B's
    // diameter, each cut at the other end, and both lying along x, A shifted
    // 0.5 along it (the ends of the shared stretch).
    CylinderWide c{splat(0.5f), splat(0.6f)}, d{splat(0.5f), splat(0.4f)};
    c.radius[1] = 0.3f;
    d.half_height[1] = 1.0f;
    d.radius[1] = 0.5f;
    c.half_height[2] = c.half_height[3] = 1.0f;
    c.radius[2] = c.radius[3] = 0.3f;
    d.radius[2] = 0.5f;
    d.half_height[3] = 1.0f;
    d.radius[3] = 0.5f;
    PackedPairs mirrored({{v(0.1f, 0.9f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                          {v(-0.9f, 0.95f, 0), Quat::identity(), v(0, 0, 0), about(v(0, 0, 1), quarter)},
                          {v(0.8f, 0.75f, 0), about(v(0, 0, 1), quarter), v(0, 0, 0), Quat::identity()},
                          {v(0.5f, 0.75f, 0), about(v(0, 0, 1), quarter), v(0, 0, 0), about(v(0, 0, 1), quarter)}});
    m.clear_existence();
    PairWideTest<CylinderWide, CylinderWide>::test(c, d, mirrored.context, m);
    check(m, 0, {v(0.3f, -0.5f, 0), v(-0.5f, -0.5f, 0), v(-0.1f, -0.5f, 0.4f), v(-0.1f, -0.5f, -0.4f)}, 0.1f);
    check(m, 1, {v(-0.1f, -0.5f, 0), v(0.3f, -0.5f, 0)}, 0.05f);
    check(m, 2, {v(-1.0f, -0.3f, 0), v(-0.3f, -0.3f, 0)}, 0.05f);
    check(m, 3, {v(-1.0f, -0.3f, 0), v(0.5f, -0.3f, 0)}, 0.05f);
}

}  // namespace
}  // namespace phys_collision
