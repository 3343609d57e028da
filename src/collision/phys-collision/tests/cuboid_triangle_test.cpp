#include "phys_collision/narrow_phase/cuboid_triangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

CuboidWide cube() {
    CuboidWide c;
    c.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    return c;
}

TEST(CuboidTriangleTester, FlatOnAMeshTriangleAndBelowIt) {
    PackedPairs pairs({{v(-3, 0.45f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(-3, 0.45f, -3), about(v(0, 1, 0), 0.3f), v(0, 0, 0), Quat::identity()},
                       {v(-3, -0.45f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, TriangleWide>::test(cube(), ground<TriangleWide>(), pairs.context, m);
    for (int lane = 0; lane < 2; ++lane) {
        const auto flat = contacts(m, lane);
        ASSERT_EQ(flat.size(), 4u) << "lane " << lane;
        std::set<std::pair<int, int>> corners;
        for (const auto& c : flat) {
            EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
            EXPECT_NEAR(c.offset[1], -0.45f, 1e-5f);  // on the triangle's plane
        }
        EXPECT_NEAR(m.normal.lane(lane)[1], 1.0f, 1e-6f);
    }
    EXPECT_TRUE(contacts(m, 2).empty());
}

TEST(CuboidTriangleTester, HeightFieldSunkenAndBeside) {
    const auto field = ground<HFieldTriangleWide>();
    PackedPairs pairs({{v(-3, -0.005f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(6, -0.1f, 6), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(-3, 0.45f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(-3, 0.009f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()}});
    // Lane 3: a 2 cm cube resting 1 mm deep, its centre 9 mm over the surface.
    CuboidWide cubes = cube();
    cubes.half_extents.set_lane(3, v(0.01f, 0.01f, 0.01f));
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, HFieldTriangleWide>::test(cubes, field, pairs.context, m);
    // Its centre 5 mm under the surface: pushed straight out by the depth of
    // its bottom face, on that face's four corners (one point would let it turn).
    const auto sunken = contacts(m, 0);
    ASSERT_EQ(sunken.size(), 4u);
    for (const auto& c : sunken) {
        EXPECT_NEAR(c.depth, 0.505f, 1e-6f);
        EXPECT_NEAR(c.offset[1], 0.005f, 1e-6f);  // on the surface
    }
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-6f);
    EXPECT_TRUE(contacts(m, 1).empty());
    EXPECT_EQ(contacts(m, 2).size(), 4u);
    const auto small = contacts(m, 3);
    ASSERT_EQ(small.size(), 4u);
    for (const auto& c : small) {
        EXPECT_NE(c.feature, kBuriedFeature);
        EXPECT_NEAR(c.depth, 0.001f, 1e-6f);
    }
}

// A 1 mm plate landing tilted 16° onto a 5 cm cell, its centre 3.4 mm over
// the surface and its low edge 5 mm under it: the least overlap with the
// cell's triangle is through the plate's own thickness, pointing down into
// the ground. The ground is solid: the face normal holds, each contact as
// deep as the plate reaches there.
TEST(CuboidTriangleTester, AThinPlateDeepInAHeightFieldIsPushedUpNotThrough) {
    const float tilt = 0.274f;
    PackedPairs pairs({{v(0, 0.0034f, 0), about(v(1, 0, 0), tilt), v(0, 0, 0), Quat::identity()}});
    CuboidWide plates = cube();
    plates.half_extents.set_lane(0, v(0.03f, 0.0005f, 0.03f));
    HFieldTriangleWide cell;
    cell.a = Vec3x4::broadcast(v(-0.025f, 0, 0));
    cell.b = Vec3x4::broadcast(v(0.025f, 0, 0));
    cell.c = Vec3x4::broadcast(v(-0.025f, 0, 0.05f));
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, HFieldTriangleWide>::test(plates, cell, pairs.context, m);
    const auto found = contacts(m, 0);
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-6f);
    const float lowest = 0.03f * std::sin(tilt) + 0.0005f * std::cos(tilt) - 0.0034f;
    for (const auto& c : found) EXPECT_LE(c.depth, lowest + 1e-6f);
}

TEST(CuboidTriangleRoutines, FaceAxisTiesAndSmallTriangleOnAFace) {
    TriangleRecord t;
    // A small triangle lying flat on the cube's top face.
    t.vertex[0] = Vec3x4::broadcast(v(0, 0.49f, 0));
    t.vertex[1] = Vec3x4::broadcast(v(0.2f, 0.49f, 0));
    t.vertex[2] = Vec3x4::broadcast(v(0, 0.49f, 0.2f));
    for (int e = 0; e < 3; ++e) t.edge[e] = t.vertex[(e + 1) % 3] - t.vertex[e];
    t.normal = Vec3x4::broadcast(v(0, 1, 0));
    t.centroid = korvane_math::splat(0.33333334f) * (t.vertex[0] + t.vertex[1] + t.vertex[2]);
    t.tangent_x = Vec3x4::broadcast(v(1, 0, 0));
    t.tangent_y = korvane_math::cross(t.tangent_x, t.normal);
    const Vec3x4 half = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    const SatAxis face = cuboid_face_normal_sat_test(half, t);
    EXPECT_EQ(face.axis.lane(0), v(0, -1, 0));  // toward the cube from the triangle above it
    EXPECT_NEAR(face.depth[0], 0.01f, 1e-6f);
    const CuboidFace top = compute_cuboid_face(half, Vec3x4::broadcast(v(0, -1, 0)));
    EXPECT_EQ(top.normal.lane(0), v(0, 1, 0));
    Candidates<6> candidates;
    const Vec3x4 d = Vec3x4::broadcast(v(0, -1, 0));
    add_cuboid_vertices(top, t, d, korvane_math::dot(t.normal, d), korvane_math::lanes_below(1), 1, candidates);
    EXPECT_EQ(candidates.counts[0], 0u);  // no cube corner inside the small triangle
    clip_triangle_edges_against_face(t, top, d, korvane_math::lanes_below(1), 1, candidates);
    EXPECT_EQ(candidates.counts[0], 3u);  // the triangle's vertices, as edge ends
}

}  // namespace
}  // namespace phys_collision
