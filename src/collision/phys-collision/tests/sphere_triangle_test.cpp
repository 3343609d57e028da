#include "phys_collision/narrow_phase/sphere_triangle.hpp"

#include <gtest/gtest.h>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

// The triangle (0,0,0), (1,0,0), (0,0,1): (C − A) × (B − A) = +y, its front.
HFieldTriangleWide ground() {
    HFieldTriangleWide t;
    t.a = Vec3x4::broadcast(v(0, 0, 0));
    t.b = Vec3x4::broadcast(v(1, 0, 0));
    t.c = Vec3x4::broadcast(v(0, 0, 1));
    return t;
}

TEST(PointTriangleFeature, RegionsInTheirOrder) {
    const HFieldTriangleWide t = ground();
    struct Case {
        Vec3 point;
        TriangleFeature feature;
        Vec3 closest;
    };
    const Case cases[] = {
        {v(0.2f, 0.5f, 0.2f), TriangleFeature::Face, v(0.2f, 0, 0.2f)},
        {v(0, 0, 0), TriangleFeature::Face, v(0, 0, 0)},  // on vertex A: the strict test lets it fall through
        {v(-1, 0, -1), TriangleFeature::VertexA, v(0, 0, 0)},
        {v(2, 1, -0.5f), TriangleFeature::VertexB, v(1, 0, 0)},
        {v(-0.5f, 0, 2), TriangleFeature::VertexC, v(0, 0, 1)},
        {v(0.5f, 0.3f, -1), TriangleFeature::EdgeAB, v(0.5f, 0, 0)},
        {v(1, 0, 1), TriangleFeature::EdgeBC, v(0.5f, 0, 0.5f)},
        {v(-1, 0, 0.5f), TriangleFeature::EdgeCA, v(0, 0, 0.5f)},
    };
    for (const Case& c : cases) {
        const auto result = classify_point_triangle_feature_wide(Vec3x4::broadcast(c.point), t.a, t.b, t.c);
        EXPECT_EQ(result.feature[0], static_cast<uint32_t>(c.feature))
            << c.point[0] << "," << c.point[1] << "," << c.point[2];
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(result.closest.lane(0)[k], c.closest[k], 1e-6f);
        const Vec3 gap = c.point - c.closest;
        EXPECT_NEAR(result.distance_squared[0], korvane_math::dot(gap, gap), 1e-5f);
    }
}

TEST(SphereHeightFieldTriangle, RestingBuriedAndBehindOutside) {
    SphereWide spheres{korvane_math::splat(0.5f)};
    PackedPairs pairs{{v(0.2f, 0.3f, 0.2f), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      {v(0.2f, 0.005f, 0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f},
                      {v(-0.3f, -0.2f, 0.5f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.5f},
                      {v(0.2f, 2.0f, 0.2f), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    m.contact_exists[1] = korvane_math::mask_splat(true);  // slots 1 to 3 are not touched
    PairWideTest<SphereWide, HFieldTriangleWide>::test(spheres, ground(), pairs.context, m);
    const auto resting = contacts(m, 0);
    ASSERT_EQ(resting.size(), 2u);
    EXPECT_NEAR(resting[0].depth, 0.2f, 1e-6f);
    EXPECT_EQ(resting[0].feature, 0u);
    EXPECT_NEAR(resting[0].offset[1], -0.3f, 1e-6f);
    EXPECT_EQ(m.normal.lane(0), v(0, 1, 0));
    // Its centre within a twentieth of its radius of the face: sunk through,
    // pushed out by the depth of its lowest point.
    const auto buried = contacts(m, 1);
    EXPECT_EQ(buried[0].feature, kBuriedFeature);
    EXPECT_FLOAT_EQ(buried[0].depth, 0.495f);
    EXPECT_NEAR(buried[0].offset[1], -1.0f, 1e-6f);
    // Behind the plane beside edge C–A: not buried, normal from the edge to the centre.
    const auto beside = contacts(m, 2);
    ASSERT_FALSE(beside.empty());
    EXPECT_NE(beside[0].feature, kBuriedFeature);
    EXPECT_NEAR(beside[0].offset[1], -1.0f, 1e-6f);
    EXPECT_LT(m.normal.lane(2)[1], 0.0f);
    EXPECT_NEAR(beside[0].depth, 0.5f - std::sqrt(0.3f * 0.3f + 0.2f * 0.2f), 1e-5f);
    EXPECT_TRUE(contacts(m, 3).size() == 1u && contacts(m, 3)[0].slot == 1);  // only the caller's slot 1
}

// How far a sphere may come down before it counts as sunk through is a share
// of its own radius: a 1 cm sphere resting 1 mm deep (its centre 9 mm up)
// and a 2 mm one resting half its radius deep keep their ordinary contact;
// a 1 cm one whose centre is 0.2 mm under the face is pushed out.
TEST(SphereHeightFieldTriangle, SunkThroughIsJudgedOnTheSpheresOwnSize) {
    struct Case {
        float radius, height;
        bool sunk;
        float depth;
    };
    const Case cases[] = {{0.01f, 0.009f, false, 0.001f},
                          {0.001f, 0.0005f, false, 0.0005f},
                          {0.01f, -0.0002f, true, 0.0102f},
                          {0.5f, 0.3f, false, 0.2f}};
    SphereWide spheres;
    for (int lane = 0; lane < 4; ++lane) spheres.radius[lane] = cases[lane].radius;
    PackedPairs pairs{{v(0.2f, cases[0].height, 0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f},
                      {v(0.2f, cases[1].height, 0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f},
                      {v(0.2f, cases[2].height, 0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f},
                      {v(0.2f, cases[3].height, 0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f}};
    Convex4ContactManifoldWide m;
    PairWideTest<SphereWide, HFieldTriangleWide>::test(spheres, ground(), pairs.context, m);
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        const auto found = contacts(m, lane);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].feature, cases[lane].sunk ? kBuriedFeature : 0u);
        EXPECT_NEAR(found[0].depth, cases[lane].depth, 1e-6f);
        expect_near(m.normal.lane(lane), v(0, 1, 0), 1e-6f);
    }
}

// A sphere beside the triangle, over the flat ground across its edge C–A (and
// beyond its vertex A): where that edge (and A's other edge, A–B) is smooth,
// the contact is the flat ground's under the centre, straight up and as deep
// as the face's; where it is not, the normal leans from the edge to the centre.
TEST(SphereHeightFieldTriangle, ContactsAcrossSmoothEdgesAreTheFlatGrounds) {
    SphereWide spheres{korvane_math::splat(0.5f)};
    HFieldTriangleWide t = ground();
    t.smooth_edges = U32x4{0b100, 0b101, 0b000, 0b001};
    PackedPairs pairs{{v(-0.1f, 0.45f, 0.5f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f},
                      {v(-0.1f, 0.45f, -0.1f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f},
                      {v(-0.1f, 0.45f, 0.5f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f},
                      {v(-0.1f, 0.45f, -0.1f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.0f}};
    Convex4ContactManifoldWide m;
    PairWideTest<SphereWide, HFieldTriangleWide>::test(spheres, t, pairs.context, m);
    for (int lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE(lane);
        const auto found = contacts(m, lane);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].feature, 0u);
        EXPECT_NEAR(found[0].depth, 0.05f, 1e-6f);
        expect_near(found[0].offset, v(0, -0.45f, 0), 1e-6f);
        expect_near(m.normal.lane(lane), v(0, 1, 0), 1e-6f);
    }
    for (int lane = 2; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_GT(std::fabs(m.normal.lane(lane)[0]), 0.1f);
        EXPECT_LT(contacts(m, lane)[0].depth, 0.05f);
    }
}

}  // namespace
}  // namespace phys_collision
