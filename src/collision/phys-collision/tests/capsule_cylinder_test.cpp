#include "phys_collision/narrow_phase/capsule_cylinder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

TEST(CapsuleCylinderTester, BesideTiltedAcrossACapAndPiercing) {
    const CapsuleWide capsules{splat(0.5f), splat(0.2f)};
    const CylinderWide cylinders{splat(1.0f), splat(0.5f)};
    PackedPairs pairs({// Parallel beside the side, 0.05 deep.
                       {v(0.65f, 0.2f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       // Tilted 0.2 rad toward z: past the blend, one contact.
                       {v(0.65f, 0.2f, 0), about(v(1, 0, 0), 0.2f), v(0, 0, 0), Quat::identity()},
                       // Lying along x across the top cap, 0.05 deep.
                       {v(0, 1.15f, 0), about(v(0, 0, 1), 1.5707964f), v(0, 0, 0), Quat::identity()},
                       // Through the middle, along x.
                       {v(0, 0.3f, 0), about(v(0, 0, 1), 1.5707964f), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, CylinderWide>::test(capsules, cylinders, pairs.context, m);
    const auto beside = contacts(m, 0);
    ASSERT_EQ(beside.size(), 2u);
    for (const auto& c : beside) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
    EXPECT_NEAR(beside[0].offset[1] + 0.2f, -0.3f, 1e-5f);  // ends of the common height range
    EXPECT_NEAR(beside[1].offset[1] + 0.2f, 0.7f, 1e-5f);
    EXPECT_NEAR(m.normal.lane(0)[0], 1.0f, 1e-5f);
    EXPECT_EQ(contacts(m, 1).size(), 1u);
    const auto across = contacts(m, 2);
    ASSERT_EQ(across.size(), 2u);
    for (const auto& c : across) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.offset[0]), 0.5f, 1e-5f);
    }
    EXPECT_NEAR(m.normal.lane(2)[1], 1.0f, 1e-5f);
    const auto through = contacts(m, 3);
    ASSERT_FALSE(through.empty());
    EXPECT_GT(through[0].depth, 0.2f);
    EXPECT_NEAR(korvane_math::norm(m.normal.lane(3)), 1.0f, 1e-5f);
}

// A capsule (radius 0.2, half length 0.3) standing on the top cap of a
// cylinder (half height 0.5, radius 0.4) keeps one contact at every depth,
// 0.2 + 0.5 − (c_y − 0.3) deep: above the cap, with the segment's end on it
// (centre 0.8) and sunk below it. Tilted by θ, the lower end is the
// deepest point, 0.2 + 0.5 − (c_y − 0.3 cos θ).
TEST(CapsuleCylinderTester, OnTheCapAtAnyDepth) {
    const CapsuleWide capsules{splat(0.3f), splat(0.2f)};
    const CylinderWide cylinders{splat(0.5f), splat(0.4f)};
    const Quat tilt = about(v(0, 0, 1), 0.4f);
    const float heights[] = {0.95f, 0.8f, 0.75f, 0.65f};
    for (const float y : heights) {
        SCOPED_TRACE(y);
        PackedPairs pairs({{v(0, y, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                           {v(0.1f, y, 0.05f), Quat::identity(), v(0, 0, 0), Quat::identity()},
                           {v(0, y, 0), tilt, v(0, 0, 0), Quat::identity()},
                           // The cylinder turned upside down: the same cap faces up.
                           {v(0, y, 0), Quat::identity(), v(0, 0, 0), about(v(1, 0, 0), 3.1415927f)}});
        Convex4ContactManifoldWide m;
        PairWideTest<CapsuleWide, CylinderWide>::test(capsules, cylinders, pairs.context, m);
        const float upright = 0.2f + 0.5f - (y - 0.3f);
        const float tilted = 0.2f + 0.5f - (y - 0.3f * std::cos(0.4f));
        for (int lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(lane);
            const auto found = contacts(m, lane);
            ASSERT_FALSE(found.empty());
            float deepest = -1.0f;
            for (const auto& c : found) deepest = std::max(deepest, c.depth);
            EXPECT_NEAR(deepest, lane == 2 ? tilted : upright, 1e-5f);
            EXPECT_NEAR(m.normal.lane(lane)[1], 1.0f, 1e-5f);
        }
        EXPECT_EQ(contacts(m, 0).size(), 1u);
    }
}

TEST(CapsuleCylinderRoutines, ClosestOffsetOfAParallelSegmentIsRadial) {
    const CylinderWide cylinder{splat(1.0f), splat(0.5f)};
    const Vec3x4 offset = get_closest_offset_between_line_segment_and_cylinder(
        Vec3x4::broadcast(v(2, 0, 0)), Vec3x4::broadcast(v(0, 1, 0)), splat(0.5f), cylinder, Mask4{});
    EXPECT_NEAR(offset.lane(0)[0], 1.5f, 1e-6f);
    EXPECT_NEAR(offset.lane(0)[1], 0.0f, 1e-6f);
}

// A capsule lying along x under the cylinder's lower cap, 0.02 into it: the
// two points where its axis, moved onto the cap plane, enters and leaves the
// cap circle, or its end where that lies inside.
TEST(CapsuleCylinderTester, LyingUnderTheLowerCapCutByTheCircleOrItsEnd) {
    const CapsuleWide capsules{splat(1.0f), splat(0.1f)};
    const CylinderWide cylinders{splat(0.5f), splat(0.5f)};
    const Quat lying = about(v(0, 0, 1), 1.5707964f);
    const float y = -0.5f - 0.1f + 0.02f;
    PackedPairs pairs({{v(0, y, 0), lying, v(0, 0, 0), Quat::identity()},
                       {v(0.8f, y, 0), lying, v(0, 0, 0), Quat::identity()},
                       {v(-0.8f, y, 0), lying, v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CapsuleWide, CylinderWide>::test(capsules, cylinders, pairs.context, m);
    const float ends[3][2] = {{-0.5f, 0.5f}, {-1.0f, -0.3f}, {0.3f, 1.0f}};  // x offsets from the capsule
    for (int lane = 0; lane < 3; ++lane) {
        SCOPED_TRACE(lane);
        const auto found = contacts(m, lane);
        ASSERT_EQ(found.size(), 2u);
        std::vector<float> xs;
        for (const auto& c : found) {
            EXPECT_NEAR(c.depth, 0.02f, 1e-5f);
            EXPECT_NEAR(c.offset[1], 0.1f, 1e-5f);  // the capsule's top line
            xs.push_back(c.offset[0]);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[0], ends[lane][0], 1e-5f);
        EXPECT_NEAR(xs[1], ends[lane][1], 1e-5f);
        EXPECT_NEAR(m.normal.lane(lane)[1], -1.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace phys_collision
