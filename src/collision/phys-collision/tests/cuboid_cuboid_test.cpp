#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

CuboidWide cuboids(const Vec3& half) {
    CuboidWide wide;
    wide.half_extents = Vec3x4::broadcast(half);
    return wide;
}

TEST(CuboidCuboidTester, FaceToFaceEdgeDownSeparatedAndTurned) {
    const float quarter = 0.7853982f;
    PackedPairs pairs{
        // A on top of B, sunk 0.1, shifted 0.2 along x and 0.1 along z.
        {v(0.2f, 0.9f, 0.1f), Quat::identity(), v(0, 0, 0), Quat::identity()},
        // A turned 45° about z: it rests on its lower edge (along z), sunk 0.05.
        {v(0, 0.5f + std::sqrt(0.5f) - 0.05f, 0), about(v(0, 0, 1), quarter), v(0, 0, 0), Quat::identity()},
        // Apart by more than the margin.
        {v(0, 1.5f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
        // A beside B along x, sunk 0.05; B turned a quarter about y.
        {v(0.95f, 0, 0), Quat::identity(), v(0, 0, 0), about(v(0, 1, 0), 1.5707964f)}};
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, CuboidWide>::test(cuboids(v(0.5f, 0.5f, 0.5f)), cuboids(v(0.5f, 0.5f, 0.5f)),
                                               pairs.context, m);
    const auto flat = contacts(m, 0);
    ASSERT_EQ(flat.size(), 4u);
    expect_near(m.normal.lane(0), v(0, 1, 0), 1e-6f);
    for (const auto& c : flat) {
        EXPECT_NEAR(c.depth, 0.1f, 1e-5f);
        EXPECT_NEAR(c.offset[1], -0.5f, 1e-5f);  // on A's lower face
        // Corners of the overlap square x ∈ [−0.3, 0.5] − 0.2, z ∈ [−0.4, 0.5] − 0.1 relative to A.
        EXPECT_TRUE(std::fabs(c.offset[0] + 0.5f) < 1e-5f || std::fabs(c.offset[0] - 0.3f) < 1e-5f) << c.offset[0];
        EXPECT_TRUE(std::fabs(c.offset[2] + 0.5f) < 1e-5f || std::fabs(c.offset[2] - 0.4f) < 1e-5f) << c.offset[2];
    }
    const auto edge = contacts(m, 1);
    ASSERT_EQ(edge.size(), 2u);
    for (const auto& c : edge) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.offset[2]), 0.5f, 1e-5f);
    }
    expect_near(m.normal.lane(1), v(0, 1, 0), 1e-5f);
    EXPECT_TRUE(contacts(m, 2).empty());
    const auto side = contacts(m, 3);
    ASSERT_EQ(side.size(), 4u);
    expect_near(m.normal.lane(3), v(1, 0, 0), 1e-5f);
    for (const auto& c : side) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
}

TEST(CuboidCuboidTester, SeparatingAxisOrderDecidesTies) {
    // Equal overlap along A's x and y face axes: x wins (A's faces in order x, y, z).
    RelativePose pose{Vec3x4::broadcast(v(0.9f, 0.9f, 0.0f)), {}};
    pose.rotation.col[0] = Vec3x4::broadcast(v(1, 0, 0));
    pose.rotation.col[1] = Vec3x4::broadcast(v(0, 1, 0));
    pose.rotation.col[2] = Vec3x4::broadcast(v(0, 0, 1));
    const Vec3x4 half = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    const AxisDepth best = calculate_separating_axis(half, half, pose);
    EXPECT_NEAR(best.depth[0], 0.1f, 1e-6f);
    // Parallel boxes: the edge tests already give the face directions, and a
    // face axis of equal depth does not replace them.
    const Vec3 axis = best.axis.lane(0);
    EXPECT_NEAR(std::fabs(axis[0]) + std::fabs(axis[1]), 1.0f, 1e-6f);
    EXPECT_EQ(axis[2], 0.0f);
    const AxisDepth edge = edge_cross_shape_a_axis_test(half, half, Vec3x4::broadcast(v(1, 0, 0)), pose);
    // e = x: N1 = (0, 0, 1), N2 is too short, N3 = (0, −1, 0); N3 is shallower.
    EXPECT_EQ(edge.axis.lane(0), v(0, -1, 0));
    // e = z: N1 = (−1, 0, 0) and N2 = (0, 1, 0) are as deep; N2 wins the tie.
    const AxisDepth tie = edge_cross_shape_a_axis_test(half, half, Vec3x4::broadcast(v(0, 0, 1)), pose);
    EXPECT_EQ(tie.axis.lane(0), v(0, 1, 0));
}

// A bar lying across a cube's top face: the cube's face edges are clipped to
// the bar's slabs, each crossing edge giving its start and end point.
TEST(CuboidCuboidTester, EdgesClippedToTheOtherFacesSlabs) {
    struct Case {
        const char* name;
        Vec3 bar;     // half extents of A, the upper box
        float lift;   // A's height over B's centre
        float margin;
        std::vector<Vec3> points;  // the contacts, as offsets from A (on its lower face)
        float depth;
    };
    const Case cases[] = {
        {"a bar across the face", v(2, 0.5f, 0.2f), 0.9f, 0.0f,
         {v(-0.5f, -0.5f, -0.2f), v(-0.5f, -0.5f, 0.2f), v(0.5f, -0.5f, -0.2f), v(0.5f, -0.5f, 0.2f)}, 0.1f},
        // The cube's edges along x lie on the bar's side planes: they are kept whole.
        {"a bar as wide as the face", v(2, 0.5f, 0.5f), 0.9f, 0.0f,
         {v(-0.5f, -0.5f, -0.5f), v(-0.5f, -0.5f, 0.5f), v(0.5f, -0.5f, -0.5f), v(0.5f, -0.5f, 0.5f)}, 0.1f},
        {"apart within the margin", v(2, 0.5f, 0.2f), 1.25f, 0.3f,
         {v(-0.5f, -0.5f, -0.2f), v(-0.5f, -0.5f, 0.2f), v(0.5f, -0.5f, -0.2f), v(0.5f, -0.5f, 0.2f)}, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedPairs pairs{{v(0, c.lift, 0), Quat::identity(), v(0, 0, 0), Quat::identity(), c.margin}};
        Convex4ContactManifoldWide m;
        PairWideTest<CuboidWide, CuboidWide>::test(cuboids(c.bar), cuboids(v(0.5f, 0.5f, 0.5f)), pairs.context, m);
        const auto found = contacts(m, 0);
        ASSERT_EQ(found.size(), c.points.size());
        std::vector<uint32_t> features;
        for (const auto& contact : found) {
            EXPECT_NEAR(contact.depth, c.depth, 1e-5f);
            const bool listed = std::any_of(c.points.begin(), c.points.end(), [&](const Vec3& p) {
                return korvane_math::norm(contact.offset - p) < 1e-5f;
            });
            EXPECT_TRUE(listed) << contact.offset[0] << " " << contact.offset[1] << " " << contact.offset[2];
            features.push_back(contact.feature);
        }
        std::sort(features.begin(), features.end());
        EXPECT_EQ(std::adjacent_find(features.begin(), features.end()), features.end()) << "feature ids repeat";
    }
}

TEST(CuboidCuboidTester, FeatureTagsNameTheClippedEdgesAndCorners) {
    // A smaller box centred on B's top face: its four lower corners lie inside
    // B's face, so every contact is a corner of A (tags are complements).
    PackedPairs pairs{{v(0, 0.6f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, CuboidWide>::test(cuboids(v(0.2f, 0.2f, 0.2f)), cuboids(v(1, 0.5f, 1)), pairs.context, m);
    const auto corners = contacts(m, 0);
    ASSERT_EQ(corners.size(), 4u);
    for (const auto& c : corners) EXPECT_GE(c.feature, 0x80000000u) << c.feature;
    // B's face inside A's: every contact comes from the clipped edges of B.
    PackedPairs inverse{{v(0, 0.6f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    PairWideTest<CuboidWide, CuboidWide>::test(cuboids(v(1, 0.5f, 1)), cuboids(v(0.2f, 0.2f, 0.2f)), inverse.context,
                                               m);
    for (const auto& c : contacts(m, 0)) EXPECT_LT(c.feature, 256u) << c.feature;
}

}  // namespace
}  // namespace phys_collision
