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

}  // namespace
}  // namespace phys_collision
