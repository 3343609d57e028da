#include "phys_collision/narrow_phase/capsule_triangle.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

// Capsules (r 0.2, half height 0.3) lying along an edge just beside it, 0.05
// above the plane: the edge lies 0.1581 from the axis, 0.0419 inside the
// radius, and the two contacts span the stretch of edge under the capsule's
// length, on edge c→a and on the hypotenuse b→c. The same 0.05 below the
// plane presses the mesh triangle from behind: nothing. A height-field
// capsule sunk to the surface beside the triangle is left to the triangle
// under it.
TEST(CapsuleTriangleTester, CapsulesAlongAnEdgeBesideIt) {
    const CapsuleWide capsules{splat(0.3f), splat(0.2f)};
    const Quat along_z = about(v(1, 0, 0), kQuarter);
    const Quat along_hypotenuse = about(v(0, 1, 0), -kQuarter / 2) * along_z;
    const float s = 0.70710678f;
    const float reach = std::sqrt(0.15f * 0.15f + 0.05f * 0.05f);
    const Vec3 beside_hypotenuse = v(0.5f + 0.15f * s, 0.05f, 0.5f + 0.15f * s);
    PackedPairs pairs({{v(-0.15f, 0.05f, 0.5f), along_z, v(0, 0, 0), Quat::identity()},
                       {beside_hypotenuse, along_hypotenuse, v(0, 0, 0), Quat::identity()},
                       {v(-0.15f, -0.05f, 0.5f), along_z, v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CapsuleWide, TriangleWide>::test(capsules, corner_triangle<TriangleWide>(), pairs.context, m);
    const auto on_edge = contacts(m, 0);
    ASSERT_EQ(on_edge.size(), 2u);
    expect_near(m.normal.lane(0), v(-0.15f / reach, 0.05f / reach, 0), 1e-5f);
    const Vec3 centre = v(-0.15f, 0.05f, 0.5f);
    expect_near(centre + on_edge[0].offset, v(0, 0, 0.2f), 1e-5f);
    expect_near(centre + on_edge[1].offset, v(0, 0, 0.8f), 1e-5f);
    const auto on_hypotenuse = contacts(m, 1);
    ASSERT_EQ(on_hypotenuse.size(), 2u);
    expect_near(m.normal.lane(1), v(s * 0.15f / reach, 0.05f / reach, s * 0.15f / reach), 1e-5f);
    for (const auto& c : on_hypotenuse) {
        const Vec3 at = beside_hypotenuse + c.offset;
        EXPECT_NEAR(at[0] + at[2], 1.0f, 1e-5f);
        EXPECT_NEAR(at[1], 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(at[0] - at[2]), 2 * 0.3f * s, 1e-5f);  // the ends of the covered stretch
    }
    for (const auto& c : on_edge) EXPECT_NEAR(c.depth, 0.2f - reach, 1e-5f);
    for (const auto& c : on_hypotenuse) EXPECT_NEAR(c.depth, 0.2f - reach, 1e-5f);
    EXPECT_TRUE(contacts(m, 2).empty());

    HFieldTriangleWide field = corner_triangle<HFieldTriangleWide>();
    field.smooth_edges = U32x4{0, 0, 0, 0};
    PackedPairs sunk({{v(-0.1f, 0, 0.5f), along_z, v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide n;
    n.clear_existence();
    PairWideTest<CapsuleWide, HFieldTriangleWide>::test(capsules, field, sunk.context, n);
    EXPECT_TRUE(contacts(n, 0).empty());
}

}  // namespace
}  // namespace phys_collision
