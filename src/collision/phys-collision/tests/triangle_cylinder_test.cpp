#include "phys_collision/narrow_phase/triangle_cylinder.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

// A disk tilted onto its rim wholly beyond a smooth edge of a height-field
// triangle, its lowest line along that edge: the face axis holds there (the
// flat ground goes on) and the line misses this triangle. Any contact lies
// on the disk's footprint no deeper than its rim (a corner of the triangle,
// metres away, once stood in with the depth of a plane through the rim).
TEST(TriangleCylinderTester, ADiskBeyondASmoothEdgeGetsNoFarContactFromTheTriangle) {
    const CylinderWide disks{splat(0.05f), splat(0.5f)};
    const Vec3 centre = v(2, 0.4f, 2);
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), centre, about(v(1, 0, 1), 0.87f)}});
    HFieldTriangleWide triangle = ground<HFieldTriangleWide>();
    triangle.smooth_edges = U32x4{0b010, 0b010, 0b010, 0b010};  // b→c, the hypotenuse x + z = 0
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<HFieldTriangleWide, CylinderWide>::test(triangle, disks, pairs.context, m);
    const float rim_depth = 0.5f * std::sin(0.87f) + 0.05f * std::cos(0.87f) - 0.4f;
    for (const auto& c : contacts(m, 0)) {
        EXPECT_LE(korvane_math::norm(c.offset - centre), 0.55f) << "slot " << c.slot;
        EXPECT_LE(c.depth, rim_depth + 1e-5f) << "slot " << c.slot;
    }
}

}  // namespace
}  // namespace phys_collision
