#include "phys_collision/narrow_phase/triangle_cylinder.hpp"

#include <gtest/gtest.h>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

const float kHalfTurn = 3.1415927f;
const float kQuarter = 1.5707964f;

TEST(TriangleCylinderTester, UprightUpsideDownLyingAndBehind) {
    const CylinderWide cylinders{splat(0.5f), splat(0.3f)};
    // The triangle is A at the origin; the cylinder B sits on it.
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(-3, 0.45f, -3), Quat::identity()},
                       {v(0, 0, 0), Quat::identity(), v(-3, 0.45f, -3), about(v(1, 0, 0), kHalfTurn)},
                       {v(0, 0, 0), Quat::identity(), v(-3, 0.25f, -3), about(v(0, 0, 1), kQuarter)},
                       {v(0, 0, 0), Quat::identity(), v(-3, -0.6f, -3), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, CylinderWide>::test(ground<TriangleWide>(), cylinders, pairs.context, m);
    for (int lane = 0; lane < 2; ++lane) {
        const auto cap = contacts(m, lane);
        ASSERT_EQ(cap.size(), 4u) << "lane " << lane;
        for (const auto& c : cap) {
            EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
            EXPECT_GE(c.feature, 8u);               // interior cap points
            EXPECT_NEAR(c.offset[1], 0.0f, 1e-5f);  // on the triangle
        }
        EXPECT_NEAR(m.normal.lane(lane)[1], -1.0f, 1e-5f);
    }
    const auto lying = contacts(m, 2);
    ASSERT_EQ(lying.size(), 2u);
    for (const auto& c : lying) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
    EXPECT_TRUE(contacts(m, 3).empty());
}

TEST(TriangleCylinderTester, HeightFieldBuried) {
    const CylinderWide cylinders{splat(0.5f), splat(0.3f)};
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(-3, 0.005f, -3), about(v(0, 0, 1), kQuarter)},
                       {v(0, 0, 0), Quat::identity(), v(-3, 0.005f, -3), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<HFieldTriangleWide, CylinderWide>::test(ground<HFieldTriangleWide>(), cylinders, pairs.context, m);
    // Its centre 5 mm over the surface, within a twentieth of its extent below
    // it (r lying, hl upright): pushed straight out along the face normal by
    // the depth of its lowest points, on its support polygon (the ends of its
    // lowest line lying, four cap points upright), not on one point that
    // would let it turn.
    const float expected[2] = {0.295f, 0.495f};
    const size_t count[2] = {2, 4};
    for (int lane = 0; lane < 2; ++lane) {
        const auto buried = contacts(m, lane);
        ASSERT_EQ(buried.size(), count[lane]) << "lane " << lane;
        for (const auto& c : buried) EXPECT_NEAR(c.depth, expected[lane], 1e-5f);
        EXPECT_NEAR(m.normal.lane(lane)[1], -1.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace phys_collision
