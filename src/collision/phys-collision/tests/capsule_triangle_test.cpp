#include "phys_collision/narrow_phase/capsule_triangle.hpp"

#include <gtest/gtest.h>

#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

const float kQuarter = 1.5707964f;

TEST(CapsuleTriangleTester, FlatUprightAndBehindOnAMeshTriangle) {
    const CapsuleWide capsules{splat(0.5f), splat(0.2f)};
    PackedPairs pairs({// Lying along x, centre 0.9 r above the face.
                       {v(-3, 0.18f, -3), about(v(0, 0, 1), kQuarter), v(0, 0, 0), Quat::identity()},
                       // Standing upright, lower end 0.05 into the face.
                       {v(-3, 0.65f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       // Entirely behind the triangle.
                       {v(-3, -1, -3), about(v(0, 0, 1), kQuarter), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, TriangleWide>::test(capsules, ground<TriangleWide>(), pairs.context, m);
    const auto flat = contacts(m, 0);
    ASSERT_EQ(flat.size(), 2u);
    for (const auto& c : flat) EXPECT_NEAR(c.depth, 0.02f, 1e-6f);
    EXPECT_EQ(flat[0].feature, kFaceNormalFeature);  // under the lower axis end
    EXPECT_EQ(flat[1].feature, 1u);
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(flat[0].offset[0]), 0.5f, 1e-6f);
    EXPECT_NEAR(flat[0].offset[1], -0.18f, 1e-6f);
    const auto upright = contacts(m, 1);
    ASSERT_EQ(upright.size(), 1u);
    EXPECT_NEAR(upright[0].depth, 0.05f, 1e-6f);
    EXPECT_TRUE(contacts(m, 2).empty());
}

TEST(CapsuleTriangleTester, HeightFieldBuriedAndBeside) {
    const CapsuleWide capsules{splat(0.5f), splat(0.2f)};
    const HFieldTriangleWide field = ground<HFieldTriangleWide>();
    PackedPairs pairs({{v(-3, 0.005f, -3), about(v(0, 0, 1), kQuarter), v(0, 0, 0), Quat::identity()},
                       {v(-3, 0.005f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       // Below the plane, beside the triangle (x + z > 0): not admitted.
                       {v(6, -0.1f, 6), about(v(0, 0, 1), kQuarter), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, HFieldTriangleWide>::test(capsules, field, pairs.context, m);
    const auto lying = contacts(m, 0);
    ASSERT_EQ(lying.size(), 1u);
    EXPECT_EQ(lying[0].feature, kBuriedFeature);
    EXPECT_NEAR(lying[0].depth, 0.195f, 1e-5f);  // the depth of its lowest point
    EXPECT_NEAR(lying[0].offset[1], -0.4f, 1e-5f);
    const auto standing = contacts(m, 1);
    ASSERT_EQ(standing.size(), 1u);
    EXPECT_NEAR(standing[0].depth, 0.695f, 1e-5f);
    EXPECT_TRUE(contacts(m, 2).empty());
}

}  // namespace
}  // namespace phys_collision
