#include "phys_collision/narrow_phase/triangle_cylinder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "phys_collision/height_field/height_field.hpp"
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

// A cylinder tilted 30° with its lowest rim point 0.0098 into a flat height
// field (cells 0.1), its centre over a grid node, on an edge, inside a
// triangle: every triangle under it gives contacts no deeper than that rim,
// as a plane does, and the deepest reaches it. An edge whose line meets the
// cap's circle only beyond the edge's end once brought that end in, outside
// the cap, as deep as the cap's plane lies there (up to 0.09).
TEST(TriangleCylinderTester, ATiltedCylinderOnFlatHeightFieldTrianglesIsAsDeepAsItsRim) {
    const HeightField field = *HeightField::new_basic(41, 41, std::vector<float>(41 * 41, 0.0f), 0.1f, 0.1f);
    const float r = 0.1f, hl = 0.05f, tilt = 0.5235988f, overlap = 0.0098f;
    const float lowest = r * std::sin(tilt) + hl * std::cos(tilt);
    const struct {
        const char* name;
        float x, z;
    } kCases[] = {{"grid node", 0.1f, 0.1f},      {"node, rim toward a cell", 0.05f, 0.05f},
                  {"cell centre", 0.15f, 0.15f},  {"on a row edge", 0.13f, 0.1f},
                  {"on a diagonal", 0.13f, 0.17f}, {"inside a triangle", 0.12f, 0.13f},
                  {"near a node", 0.03f, 0.1f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        float deepest = -1.0f;
        // Every triangle of the 6 × 6 cells around the centre, more than the
        // mid phase hands over.
        const uint64_t col0 = static_cast<uint64_t>((c.x + 2.0f) / 0.1f) - 3;
        const uint64_t row0 = static_cast<uint64_t>((c.z + 2.0f) / 0.1f) - 3;
        for (uint64_t col = col0; col < col0 + 6; ++col) {
            for (uint64_t row = row0; row < row0 + 6; ++row) {
                const auto [first, second] = field.block_triangles(col, row, col + 1, row + 1);
                const auto [first_edges, second_edges] = field.block_smooth_edges(col, row, col + 1, row + 1);
                for (int which = 0; which < 2; ++which) {
                    const Triangle& t = which == 0 ? first : second;
                    const uint32_t smooth = which == 0 ? first_edges : second_edges;
                    HFieldTriangleWide triangle;
                    triangle.a = Vec3x4::broadcast(t[0]);
                    triangle.b = Vec3x4::broadcast(t[1]);
                    triangle.c = Vec3x4::broadcast(t[2]);
                    triangle.smooth_edges = U32x4{smooth, smooth, smooth, smooth};
                    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(c.x, lowest - overlap, c.z),
                                        about(v(1, 0, 0), tilt), 0.0f}});
                    Convex4ContactManifoldWide m;
                    m.clear_existence();
                    PairWideTest<HFieldTriangleWide, CylinderWide>::test(triangle, CylinderWide{splat(hl), splat(r)},
                                                                         pairs.context, m);
                    for (const auto& contact : contacts(m, 0)) {
                        EXPECT_LE(contact.depth, overlap + 1e-5f) << "cell " << col << ", " << row << " triangle "
                                                                  << which << " feature " << contact.feature;
                        deepest = std::max(deepest, contact.depth);
                    }
                }
            }
        }
        EXPECT_NEAR(deepest, overlap, 1e-5f);
    }
}

bool on_corner_triangle(const Vec3& p) {
    return std::fabs(p[1]) < 1e-5f && p[0] >= -1e-5f && p[2] >= -1e-5f && p[0] + p[2] <= 1.0f + 1e-5f;
}

// Which height-field lanes take part and how: a cylinder sunk to the surface
// beyond this triangle's edge is left to the triangle it is over; one sunk
// over it whose cap clips to nothing here is pushed straight out by the
// depth of its lowest point; one beside an edge (not smooth) gets an edge
// contact along the minimum-depth direction, on the stretch of edge its
// length covers.
TEST(TriangleCylinderTester, HeightFieldLanesSunkBesideSunkOverAndBesideAnEdge) {
    HFieldTriangleWide triangle = corner_triangle<HFieldTriangleWide>();
    triangle.smooth_edges = U32x4{0, 0, 0, 0};
    const float tilt = 0.6981317f;  // 40°
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(-0.2f, 0, 0.5f), about(v(0, 0, 1), kQuarter)},
                       {v(0, 0, 0), Quat::identity(), v(0.05f, 0, 0.05f), about(v(1, 0, 0), tilt)},
                       {v(0, 0, 0), Quat::identity(), v(-0.28f, 0.02f, 0.5f), about(v(1, 0, 0), kQuarter)}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<HFieldTriangleWide, CylinderWide>::test(
        triangle, CylinderWide{F32x4{0.5f, 1.0f, 0.3f, 0.3f}, F32x4{0.3f, 0.1f, 0.3f, 0.3f}}, pairs.context, m);
    EXPECT_TRUE(contacts(m, 0).empty());  // its centre beyond edge c→a

    // A long thin cylinder tilted 40° about x, its centre on the surface over
    // a small triangle: its cap lies 0.84 aside, beyond the triangle.
    const auto pushed = contacts(m, 1);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].feature, 256u);
    EXPECT_NEAR(pushed[0].depth, 1.0f * std::cos(tilt) + 0.1f * std::sin(tilt), 1e-5f);
    expect_near(m.normal.lane(1), v(0, -1, 0), 1e-6f);

    // Lying along z beside edge c→a: the edge's point (0, 0) of the cross
    // section lies 0.2807 from the axis, 0.0193 inside the radius.
    const auto edge = contacts(m, 2);
    ASSERT_EQ(edge.size(), 2u);
    const float reach = std::sqrt(0.28f * 0.28f + 0.02f * 0.02f);
    for (const auto& c : edge) EXPECT_NEAR(c.depth, 0.3f - reach, 1e-5f);
    expect_near(m.normal.lane(2), v(0.28f / reach, -0.02f / reach, 0), 1e-3f);  // to the search's tolerance
    expect_near(edge[0].offset, v(0, 0, 0.8f), 1e-5f);  // the stretch of the edge under its length
    expect_near(edge[1].offset, v(0, 0, 0.2f), 1e-5f);
}

// Mesh triangles: an upright cap over the corner meets the two edges where
// they cross its circle and keeps every point on the triangle; a lying
// cylinder's lowest line is clipped by the edges; a cylinder pressing on an
// edge from beside it, its face normal unopposed, gets nothing (the mesh
// triangle is one-sided, the face across that edge holds it).
TEST(TriangleCylinderTester, MeshCapOverACornerLyingLineClippedAndSideHitUnopposed) {
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(0, 0.45f, 0), Quat::identity()},
                       {v(0, 0, 0), Quat::identity(), v(0.25f, 0.25f, 0.3f), about(v(0, 0, 1), kQuarter)},
                       {v(0, 0, 0), Quat::identity(), v(-0.28f, 0.45f, 0.5f), Quat::identity()}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, CylinderWide>::test(corner_triangle<TriangleWide>(), CylinderWide{splat(0.5f), splat(0.3f)},
                                                   pairs.context, m);
    const auto cap = contacts(m, 0);
    bool entering = false, leaving = false;
    for (const auto& c : cap) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_TRUE(on_corner_triangle(c.offset)) << "slot " << c.slot;
        if (c.feature == 2) entering = true, expect_near(c.offset, v(0, 0, 0.3f), 1e-5f);  // c→a enters the circle
        if (c.feature == 4) leaving = true, expect_near(c.offset, v(0.3f, 0, 0), 1e-5f);   // a→b leaves it
    }
    EXPECT_TRUE(entering && leaving);

    const auto lying = contacts(m, 1);  // its lowest line from x = -0.25 to 0.75 at z = 0.3
    ASSERT_EQ(lying.size(), 2u);
    expect_near(lying[0].offset, v(0.7f, 0, 0.3f), 5e-5f);
    expect_near(lying[1].offset, v(0, 0, 0.3f), 5e-5f);
    for (const auto& c : lying) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);

    EXPECT_TRUE(contacts(m, 2).empty());
}

// An upright cylinder, and one tilted 0.35 rad about x, whose side presses on
// a height-field edge that crosses it (c→a, along z at x = 0; the axis 0.28
// from it): one contact, at the edge's point nearest the axis (z 0.5 and
// 0.3905), as deep as the radius reaches past it.
TEST(TriangleCylinderTester, ASideAcrossAnEdgeTouchesAtTheEdgesPointNearestTheAxis) {
    HFieldTriangleWide triangle = corner_triangle<HFieldTriangleWide>();
    triangle.smooth_edges = U32x4{0, 0, 0, 0};
    const float tilt = 0.35f;
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(-0.28f, 0.3f, 0.5f), Quat::identity()},
                       {v(0, 0, 0), Quat::identity(), v(-0.28f, 0.3f, 0.5f), about(v(1, 0, 0), tilt)}});
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<HFieldTriangleWide, CylinderWide>::test(triangle, CylinderWide{splat(0.5f), splat(0.3f)},
                                                         pairs.context, m);
    // The edge point (0, 0, z) nearest the axis through (-0.28, 0.3, 0.5)
    // along (0, cos, sin): z = 0.5 - 0.3·tan.
    const float nearest[2] = {0.5f, 0.5f - 0.3f * std::tan(tilt)};
    for (int lane = 0; lane < 2; ++lane) {
        const auto touch = contacts(m, lane);
        ASSERT_EQ(touch.size(), 1u) << "lane " << lane;
        EXPECT_NEAR(touch[0].depth, 0.02f, 1e-5f);
        expect_near(touch[0].offset, v(0, 0, nearest[lane]), 1e-4f);
        expect_near(m.normal.lane(lane), v(1, 0, 0), 1e-4f);
    }
}

}  // namespace
}  // namespace phys_collision
