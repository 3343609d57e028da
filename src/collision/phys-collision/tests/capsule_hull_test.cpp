#include "phys_collision/narrow_phase/capsule_hull.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

TEST(SegmentFaceRange, EdgePlanesBoundTheLineAndParallelEdgesDoNot) {
    const ConvexHull hull = testing::box_hull(v(1, 1, 1));
    // The top face (y = 1): find it by its normal.
    size_t top = 0;
    for (size_t f = 0; f < hull.face_count(); ++f) {
        if (hull.plane(f).normal[1] > 0.99f) top = f;
    }
    const auto face = hull.face(top);
    // A line along x at z = 0.1 over the top face, projected along −y.
    const auto range = select_range_on_segment_vs_hull_face(v(1, 0, 0), v(0.3f, 2, 0.1f), v(0, 1, 0), hull, face, 1.0f);
    const float lo = range[0] / range[1];
    const float hi = range[2] / range[3];
    // The top face is a triangle of the box face; its extent along the line is bounded.
    EXPECT_LE(lo, hi);
    EXPECT_GE(lo, -1.3f - 1e-5f);
    EXPECT_LE(hi, 0.7f + 1e-5f);
}

// The box hull's top face (y = 1) holds the triangle (1, 1), (1, −1), (−1, −1) in (x, z): z ≥ −1, x ≤ 1, z ≤ x.
TEST(SegmentFaceRange, TheNearestEdgePlaneOnEachSideBoundsTheLine) {
    const ConvexHull hull = testing::box_hull(v(1, 1, 1));
    size_t lower_right = hull.face_count();
    for (size_t f = 0; f < hull.face_count(); ++f) {
        const auto face = hull.face(f);
        if (hull.plane(f).normal[1] > 0.99f && face.size() == 3 && hull.point(face[1].index())[0] > 0.0f &&
            hull.point(face[1].index())[2] < 0.0f) {
            lower_right = f;
        }
    }
    ASSERT_LT(lower_right, hull.face_count());
    const auto face = hull.face(lower_right);
    auto range_of = [&](const Vec3& direction, const Vec3& start) {
        const auto r = select_range_on_segment_vs_hull_face(direction, start, v(0, 1, 0), hull, face, 1.0f);
        return std::pair{r[0] / r[1], r[2] / r[3]};
    };
    // (t, ·, −0.6 + t/2): z ≥ −1 from t = −0.8 (the diagonal would allow −1.2); x ≤ 1 up to t = 1.
    const auto [lo, hi] = range_of(v(1, 0, 0.5f), v(0, 2, -0.6f));
    EXPECT_NEAR(lo, -0.8f, 1e-5f);
    EXPECT_NEAR(hi, 1.0f, 1e-5f);
    // Nearer the diagonal, which now bounds the line first: z ≤ x from t = −0.4, then backwards up to t = 0.4.
    const auto [diagonal_lo, diagonal_hi] = range_of(v(1, 0, 0.5f), v(0, 2, -0.2f));
    EXPECT_NEAR(diagonal_lo, -0.4f, 1e-5f);
    EXPECT_NEAR(diagonal_hi, 1.0f, 1e-5f);
    const auto [diagonal_back_lo, diagonal_back_hi] = range_of(v(-1, 0, -0.5f), v(0, 2, -0.2f));
    EXPECT_NEAR(diagonal_back_lo, -1.0f, 1e-5f);
    EXPECT_NEAR(diagonal_back_hi, 0.4f, 1e-5f);
    // The same line run backwards: each side's bound comes from the other edges in turn.
    const auto [back_lo, back_hi] = range_of(v(-1, 0, -0.5f), v(0, 2, -0.6f));
    EXPECT_NEAR(back_lo, -1.0f, 1e-5f);
    EXPECT_NEAR(back_hi, 0.8f, 1e-5f);
    // Almost along x just outside the z = −1 edge: that edge, within the parallel tolerance, bounds nothing; the
    // diagonal z ≤ x and x ≤ 1 do.
    const auto [outside_lo, outside_hi] = range_of(v(1, 0, 0.001f), v(0, 2, -1.2f));
    EXPECT_NEAR(outside_lo, -1.2f / 0.999f, 1e-5f);
    EXPECT_NEAR(outside_hi, 1.0f, 1e-5f);
}

TEST(CapsuleHullTester, FlatUprightAndApart) {
    ShapeContainer container;
    ConvexHullWide hulls;
    const ShapeId id = container.set_mut<ConvexHull>().insert(testing::box_hull(v(2, 1, 2)));
    for (uint64_t& lane : hulls.ids) lane = id;
    const CapsuleWide capsules{splat(0.5f), splat(0.25f)};
    const Quat along_x = about(v(0, 0, 1), 1.5707964f);
    PackedPairs pairs({{v(0.3f, 1.2f, 0.4f), along_x, v(0, 0, 0), Quat::identity()},
                       {v(0.3f, 1.7f, 0.4f), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 3, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}},
                      &container);
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, ConvexHullWide>::test(capsules, hulls, pairs.context, m);
    const auto flat = contacts(m, 0);
    ASSERT_EQ(flat.size(), 2u);
    for (const auto& c : flat) EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
    // The runtime hull's faces are triangles: the axis is clipped to the part over the picked triangle.
    const float span = std::fabs(flat[1].offset[0] - flat[0].offset[0]);
    EXPECT_GT(span, 0.1f);
    EXPECT_LE(span, 1.0f + 1e-5f);
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-4f);
    const auto upright = contacts(m, 1);
    ASSERT_EQ(upright.size(), 1u);
    EXPECT_NEAR(upright[0].depth, 0.05f, 1e-4f);
    EXPECT_TRUE(contacts(m, 2).empty());
    PackedPairs none({{v(0, 5, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}}, &container);
    m.contact_exists[0] = korvane_math::mask_splat(true);
    PairWideTest<CapsuleWide, ConvexHullWide>::test(capsules, hulls, none.context, m);
    EXPECT_TRUE(contacts(m, 0).empty());
}

// A hull whose stored points stand 3 m along x from its frame: a capsule lying on its top there rests on two
// points under its axis, one over the frame's origin touches nothing.
TEST(CapsuleHullTester, AShiftedHullIsMetWhereItsPointsStand) {
    ShapeContainer container;
    const ShapeId id = testing::insert_shifted_box_hull(container, v(1, 1, 1), v(3, 0, 0));
    ConvexHullWide hulls;
    for (uint64_t& lane : hulls.ids) lane = id;
    const Quat along_x = about(v(0, 0, 1), 1.5707964f);
    PackedPairs pairs({{v(3.0f, 1.2f, 0.1f), along_x, v(0, 0, 0), Quat::identity()},
                       {v(0.0f, 1.2f, 0.1f), along_x, v(0, 0, 0), Quat::identity()}},
                      &container);
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, ConvexHullWide>::test(CapsuleWide{splat(0.5f), splat(0.25f)}, hulls, pairs.context, m);
    const auto resting = contacts(m, 0);
    ASSERT_FALSE(resting.empty());
    for (const auto& c : resting) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
        EXPECT_NEAR(c.offset[1], -0.25f, 1e-4f);
        EXPECT_LE(std::fabs(c.offset[0]), 0.5f + 1e-5f);
    }
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-4f);
    EXPECT_TRUE(contacts(m, 1).empty());
}

// Each contact is the capsule's deepest surface point: a radius from its axis
// segment, and the depth along the normal from there reaches the hull's top
// face (y = 1). Flat, tilted and upright capsules over a box hull.
TEST(CapsuleHullTester, ContactsLieOnTheCapsuleAndReachTheHullByTheirDepth) {
    ShapeContainer container;
    ConvexHullWide hulls;
    const ShapeId id = container.set_mut<ConvexHull>().insert(testing::box_hull(v(2, 1, 2)));
    for (uint64_t& lane : hulls.ids) lane = id;
    const float half = 0.5f, radius = 0.25f;
    const CapsuleWide capsules{splat(half), splat(radius)};
    const PairPose poses[] = {
        {v(0.3f, 1.2f, 0.4f), about(v(0, 0, 1), 1.5707964f), v(0, 0, 0), Quat::identity()},
        {v(-0.2f, 1.28f, 0.1f), about(v(0, 0, 1), 1.45f), v(0, 0, 0), Quat::identity()},
        {v(0.3f, 1.7f, 0.4f), Quat::identity(), v(0, 0, 0), Quat::identity()},
    };
    PackedPairs pairs({poses[0], poses[1], poses[2]}, &container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CapsuleWide, ConvexHullWide>::test(capsules, hulls, pairs.context, m);
    for (int lane = 0; lane < 3; ++lane) {
        const auto found = contacts(m, lane);
        ASSERT_FALSE(found.empty()) << "lane " << lane;
        const Vec3 n = m.normal.lane(lane);
        const korvane_math::Mat3 r = poses[lane].orientation_a.rotation_matrix();
        const Vec3 axis = v(r(0, 1), r(1, 1), r(2, 1));
        for (const auto& c : found) {
            const Vec3 on_a = poses[lane].position_a + c.offset;
            const float s = std::clamp(korvane_math::dot(c.offset, axis), -half, half);
            EXPECT_NEAR(korvane_math::norm(c.offset - s * axis), radius, 1e-4f) << "lane " << lane;
            EXPECT_NEAR((on_a + c.depth * n)[1], 1.0f, 1e-4f) << "lane " << lane;
        }
    }
}

}  // namespace
}  // namespace phys_collision
