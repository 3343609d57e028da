#include "phys_collision/narrow_phase/cuboid_triangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "phys_collision/narrow_phase/lane_math.hpp"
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
                       {v(-3, -0.45f, -3), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       // Turned 30° about z, its top edge 0.02 up through the plane from below:
                       // the triangle's normal is the axis, and it faces the wrong way.
                       {v(-3, 0.02f - 0.5f * (0.8660254f + 0.5f), -3), about(v(0, 0, 1), 0.5235988f), v(0, 0, 0),
                        Quat::identity()}});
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
    EXPECT_TRUE(contacts(m, 3).empty());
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

TriangleRecord triangle_record(const Vec3& a, const Vec3& b, const Vec3& c) {
    TriangleRecord t;
    t.vertex[0] = Vec3x4::broadcast(a);
    t.vertex[1] = Vec3x4::broadcast(b);
    t.vertex[2] = Vec3x4::broadcast(c);
    for (int e = 0; e < 3; ++e) t.edge[e] = t.vertex[(e + 1) % 3] - t.vertex[e];
    t.normal = lanes::normalized(korvane_math::cross(t.vertex[2] - t.vertex[0], t.vertex[1] - t.vertex[0]));
    t.centroid = korvane_math::splat(0.33333334f) * (t.vertex[0] + t.vertex[1] + t.vertex[2]);
    t.tangent_x = lanes::normalized(t.edge[0]);
    t.tangent_y = korvane_math::cross(t.tangent_x, t.normal);
    return t;
}

// Each axis's overlap is the smaller of the two sides', so a triangle on
// the negative side is measured from there; the face most along d is chosen
// with y over x and z over y where they tie.
TEST(CuboidTriangleRoutines, OverlapsFromEitherSideAndFaceChoiceTies) {
    const Vec3x4 half = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    // Beside the cube's −x face, 0.05 into it.
    const SatAxis beside = cuboid_face_normal_sat_test(
        half, triangle_record(v(-0.6f, -0.1f, -0.1f), v(-0.45f, 0.1f, -0.1f), v(-0.6f, 0.1f, 0.1f)));
    EXPECT_NEAR(beside.depth[0], 0.05f, 1e-6f);
    EXPECT_EQ(beside.axis.lane(0), v(1, 0, 0));
    // Off the cube's vertical edge at (0.5, 0.5): the diagonal through the
    // hypotenuse separates them by 1.2/√2 − 1/√2.
    const SatAxis off_edge =
        cross_product_sat_test(half, triangle_record(v(1.2f, 0, 0), v(0, 1.2f, 0), v(1.2f, 1.2f, 0)));
    EXPECT_NEAR(off_edge.depth[0], (1.0f - 1.2f) * 0.70710678f, 1e-5f);
    expect_near(off_edge.axis.lane(0), v(-0.70710678f, -0.70710678f, 0), 1e-5f);
    EXPECT_EQ(compute_cuboid_face(half, Vec3x4::broadcast(v(1, 1, 0))).normal.lane(0), v(0, -1, 0));
    EXPECT_EQ(compute_cuboid_face(half, Vec3x4::broadcast(v(0, 1, 1))).normal.lane(0), v(0, 0, -1));
}

// A cube on one edge, and one on a corner, 0.02 into a mesh triangle: the
// triangle's normal is the axis (no face or edge of the cube is shallower);
// the two ends of that edge touch, or the corner. A flat cube whose bottom face covers the triangle's corner: the
// covered piece's three corners, the cube's own corner and the two points
// where the hypotenuse enters and leaves the face.
TEST(CuboidTriangleTester, ACubeOnItsEdgeAndAFaceOverACorner) {
    const float lifted = 0.70710678f - 0.02f;
    // On a corner: the diagonal (1, 1, 1) turned onto -y, the corner 0.02 deep.
    const Quat corner_down = about(v(1, 0, -1), std::acos(-1.0f / std::sqrt(3.0f)));
    const Vec3 on_corner = v(-4, 0.8660254f - 0.02f, -4);
    PackedPairs pairs({{v(-3, lifted, -3), about(v(0, 0, 1), 0.7853982f), v(0, 0, 0), Quat::identity()},
                       {on_corner, corner_down, v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CuboidWide, TriangleWide>::test(cube(), ground<TriangleWide>(), pairs.context, m);
    const auto edge = contacts(m, 0);
    ASSERT_EQ(edge.size(), 2u);
    expect_near(m.normal.lane(0), v(0, 1, 0), 1e-5f);
    for (const auto& c : edge) {
        EXPECT_NEAR(c.depth, 0.02f, 1e-5f);
        expect_near(v(-3, lifted, -3) + c.offset, v(-3, 0, c.offset[2] > 0 ? -2.5f : -3.5f), 1e-5f);
    }
    const auto tip = contacts(m, 1);  // no edge or face of the cube is as shallow as its corner
    ASSERT_EQ(tip.size(), 1u);
    EXPECT_NEAR(tip[0].depth, 0.02f, 1e-5f);
    expect_near(on_corner + tip[0].offset, v(-4, 0, -4), 1e-5f);
    expect_near(m.normal.lane(1), v(0, 1, 0), 1e-5f);

    const Vec3 over_corner = v(0.8f, 0.48f, 0.8f);  // bottom face x, z from 0.3 to 1.3
    PackedPairs corner({{over_corner, Quat::identity(), v(0, 0, 0), Quat::identity()}});
    m.clear_existence();
    PairWideTest<CuboidWide, TriangleWide>::test(cube(), corner_triangle<TriangleWide>(), corner.context, m);
    const auto covered = contacts(m, 0);
    ASSERT_EQ(covered.size(), 3u);
    std::set<std::pair<int, int>> points;
    for (const auto& c : covered) {
        EXPECT_NEAR(c.depth, 0.02f, 1e-5f);
        const Vec3 at = over_corner + c.offset;
        EXPECT_NEAR(at[1], 0.0f, 1e-5f);
        points.insert({static_cast<int>(std::lround(at[0] * 10)), static_cast<int>(std::lround(at[2] * 10))});
    }
    EXPECT_EQ(points, (std::set<std::pair<int, int>>{{3, 3}, {7, 3}, {3, 7}}));
}

// Height-field cuboids: one sunk to the surface beside the triangle is left
// to the triangle under it; a long rod tilted 40° whose centre has sunk to
// the surface over a small triangle, its end faces beyond it, is pushed
// straight out on one point by the depth of its lowest corner.
TEST(CuboidTriangleTester, HeightFieldCuboidsSunkBesideAndOverASmallTriangle) {
    HFieldTriangleWide triangle = corner_triangle<HFieldTriangleWide>();
    triangle.smooth_edges = U32x4{0, 0, 0, 0};
    CuboidWide shapes;
    shapes.half_extents = Vec3x4::broadcast(v(0.25f, 0.25f, 0.25f));
    shapes.half_extents.set_lane(1, v(0.05f, 1.0f, 0.05f));
    const float tilt = 0.6981317f;
    PackedPairs pairs({{v(-0.2f, 0, 0.5f), Quat::identity(), v(0, 0, 0), Quat::identity()},  // reaches x = 0.05
                       {v(0.05f, 0, 0.05f), about(v(1, 0, 0), tilt), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CuboidWide, HFieldTriangleWide>::test(shapes, triangle, pairs.context, m);
    EXPECT_TRUE(contacts(m, 0).empty());
    const auto pushed = contacts(m, 1);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].feature, kBuriedFeature);
    EXPECT_NEAR(pushed[0].depth, std::cos(tilt) + 0.05f * std::sin(tilt), 1e-5f);
    expect_near(m.normal.lane(1), v(0, 1, 0), 1e-6f);
}

}  // namespace
}  // namespace phys_collision
