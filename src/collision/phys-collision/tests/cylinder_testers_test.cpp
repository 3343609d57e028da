#include "phys_collision/narrow_phase/cylinder_testers.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace phys_collision
