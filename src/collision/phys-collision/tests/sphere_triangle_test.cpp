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
    const auto buried = contacts(m, 1);
    EXPECT_EQ(buried[0].feature, kBuriedFeature);
    EXPECT_FLOAT_EQ(buried[0].depth, 0.5f);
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

}  // namespace
}  // namespace phys_collision
