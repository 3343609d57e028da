#include "phys_collision/narrow_phase/triangle_hull.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

// Front (+y) triangles: (C − A) × (B − A) points up.
template <class Wide>
Wide triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    Wide t;
    t.a = Vec3x4::broadcast(a);
    t.b = Vec3x4::broadcast(b);
    t.c = Vec3x4::broadcast(c);
    return t;
}

struct Hulls {
    ShapeContainer container;
    ConvexHullWide cube;
    ConvexHullWide slab;
    Hulls() {
        auto& set = container.set_mut<ConvexHull>();
        const ShapeId cube_id = set.insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
        const ShapeId slab_id = set.insert(testing::box_hull(v(5, 1, 5)));
        for (int lane = 0; lane < 4; ++lane) {
            cube.ids[lane] = cube_id;
            slab.ids[lane] = slab_id;
        }
    }
};

TEST(TriangleHullTester, HullFaceDownOnALargeTriangle) {
    Hulls hulls;
    const auto big = triangle<TriangleWide>(v(-10, 0, -10), v(10, 0, -10), v(-10, 0, 10));
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(-3, 0.45f, -3), Quat::identity()},
                       {v(0, 0, 0), Quat::identity(), v(-3, 0.45f, -3), Quat::identity()}},
                      &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, ConvexHullWide>::test(big, hulls.cube, pairs.context, m);
    for (int lane = 0; lane < 2; ++lane) {
        const auto found = contacts(m, lane);
        ASSERT_EQ(found.size(), 4u);  // the whole square, though the hull's faces are triangles
        for (const auto& c : found) {
            EXPECT_EQ(c.feature, 6u + static_cast<uint32_t>(lane));
            EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
            EXPECT_NEAR(c.offset[1], 0.0f, 1e-5f);  // on the triangle
        }
        EXPECT_NEAR(m.normal.lane(lane)[1], -1.0f, 1e-6f);
    }
}

// A cube hull whose stored points stand 3 m along x from its frame rests on the triangle where they stand (its
// frame lies beyond the triangle's edge).
TEST(TriangleHullTester, AShiftedHullIsMetWhereItsPointsStand) {
    ShapeContainer container;
    const ShapeId id = testing::insert_shifted_box_hull(container, v(0.5f, 0.5f, 0.5f), v(3, 0, 0));
    ConvexHullWide hulls;
    for (uint64_t& lane : hulls.ids) lane = id;
    const auto big = triangle<TriangleWide>(v(-5, 0, -5), v(1, 0, -5), v(-5, 0, 1));  // x from −5
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(-6, 0.45f, -3), Quat::identity()}}, &container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, ConvexHullWide>::test(big, hulls, pairs.context, m);
    const auto found = contacts(m, 0);
    ASSERT_EQ(found.size(), 4u);
    for (const auto& c : found) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(c.offset[1], 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.offset[0] + 3.0f), 0.5f, 1e-4f);  // under the cube's points, x from −3.5 to −2.5
    }
    EXPECT_NEAR(m.normal.lane(0)[1], -1.0f, 1e-6f);
}

TEST(TriangleHullTester, SmallTriangleUnderALargeFaceGivesItsVertices) {
    Hulls hulls;
    const auto small = triangle<TriangleWide>(v(3, 0, 0), v(3.5f, 0, 0), v(3, 0, 0.5f));
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(0, 0.95f, 0), Quat::identity()}}, &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, ConvexHullWide>::test(small, hulls.slab, pairs.context, m);
    const auto found = contacts(m, 0);
    ASSERT_EQ(found.size(), 3u);
    std::set<uint32_t> tags;
    for (const auto& c : found) {
        tags.insert(c.feature);
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
    }
    EXPECT_EQ(tags, (std::set<uint32_t>{0, 2, 4}));
}

TEST(TriangleHullTester, OneSidedMeshAndBuriedHeightField) {
    Hulls hulls;
    // The hull's origin behind the mesh triangle and inside its edges: no contact.
    const auto ground = triangle<TriangleWide>(v(-10, 0, -10), v(10, 0, -10), v(-10, 0, 10));
    PackedPairs behind({{v(0, 0, 0), Quat::identity(), v(-3, -0.2f, -3), Quat::identity()}}, &hulls.container);
    Convex4ContactManifoldWide m;
    m.contact_exists[0] = korvane_math::mask_splat(true);
    PairWideTest<TriangleWide, ConvexHullWide>::test(ground, hulls.cube, behind.context, m);
    EXPECT_TRUE(contacts(m, 0).empty());

    // A height-field triangle with the hull's centre 0.005 above it, within a
    // twentieth of its half height: sunk through, pushed straight out by its
    // bottom's depth on that face's four corners (one point would let it turn).
    const auto field = triangle<HFieldTriangleWide>(v(-10, 0, -10), v(10, 0, -10), v(-10, 0, 10));
    PackedPairs sunk({{v(0, 0, 0), Quat::identity(), v(-3, 0.005f, -3), Quat::identity()}}, &hulls.container);
    m.clear_existence();
    PairWideTest<HFieldTriangleWide, ConvexHullWide>::test(field, hulls.cube, sunk.context, m);
    const auto buried = contacts(m, 0);
    ASSERT_EQ(buried.size(), 4u);
    for (const auto& c : buried) EXPECT_NEAR(c.depth, 0.495f, 1e-5f);
    EXPECT_NEAR(m.normal.lane(0)[1], -1.0f, 1e-6f);
    // Resting 0.05 deep on the same height field: depths stay at most the extent.
    PackedPairs resting({{v(0, 0, 0), Quat::identity(), v(-3, 0.45f, -3), Quat::identity()}}, &hulls.container);
    m.clear_existence();
    PairWideTest<HFieldTriangleWide, ConvexHullWide>::test(field, hulls.cube, resting.context, m);
    for (const auto& c : contacts(m, 0)) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
    EXPECT_FALSE(contacts(m, 0).empty());
}

// A cube touching a mesh triangle from behind with its frame beside the triangle (so not excluded up front): the
// normal found points along the face normal, and the one-sided triangle gives nothing; one resting on its front
// in the same call is met.
TEST(TriangleHullTester, TouchedFromBehindBesideItsEdgesGivesNothing) {
    Hulls hulls;
    const auto small = triangle<TriangleWide>(v(0, 0, 0), v(1, 0, 0), v(0, 0, 1));
    const Quat turn = about(v(0.2f, 1, 0.1f), 0.1f);
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(0.3f, 0.45f, 0.3f), Quat::identity()},
                       {v(0, 0, 0), Quat::identity(), v(-0.3f, -0.45f, 0.3f), turn},
                       {v(0, 0, 0), Quat::identity(), v(0.3f, -0.45f, -0.45f), turn}},
                      &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, ConvexHullWide>::test(small, hulls.cube, pairs.context, m);
    EXPECT_FALSE(contacts(m, 0).empty());
    for (int lane = 1; lane < 3; ++lane) {
        EXPECT_GT(m.normal.lane(lane)[1], 0.9f) << "lane " << lane;
        EXPECT_TRUE(contacts(m, lane).empty()) << "lane " << lane;
    }
}

// A knife-edge hull standing on its ridge: every face near the witness is
// nearly edge-on to the normal; one contact at the witness instead of none.
TEST(TriangleHullTester, EdgeOnFacesFallBackToTheWitness) {
    ShapeContainer container;
    ConvexHullWide ridge;
    ridge.ids[0] = container.set_mut<ConvexHull>().insert(testing::hull_of_points(
        {v(0, -1, -1), v(0, -1, 1), v(-0.1f, 0, -1), v(0.1f, 0, -1), v(-0.1f, 0, 1), v(0.1f, 0, 1)}));
    const auto ground = triangle<TriangleWide>(v(-10, 0, -10), v(10, 0, -10), v(-10, 0, 10));
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(-3, 0.95f, -3), Quat::identity()}}, &container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, ConvexHullWide>::test(ground, ridge, pairs.context, m);
    const auto found = contacts(m, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(found[0].offset[1], 0.0f, 1e-5f);  // moved from the ridge onto the triangle
    EXPECT_NEAR(m.normal.lane(0)[1], -1.0f, 1e-6f);
}

// Known answers of the patch on the triangle: a triangle corner under the cube's face and its edges clipped by the
// face's sides (upper ends 2k, lower ends 2k + 1, at the sides' crossings); a tilted cube's face corners as deep as
// they stand below the triangle's plane; a roof standing on its ridge whose sides lean 70 degrees from the normal
// gives the ridge's two ends, not one witness contact.
TEST(TriangleHullTester, ClippedEdgesTiltedFaceAndALeaningSide) {
    Hulls hulls;
    const auto wedge = triangle<TriangleWide>(v(0, 0, -0.1f), v(2, 0, -0.1f), v(0, 0, 0.3f));
    PackedPairs over_wedge({{v(0, 0, 0), Quat::identity(), v(0, 0.45f, 0), Quat::identity()}}, &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<TriangleWide, ConvexHullWide>::test(wedge, hulls.cube, over_wedge.context, m);
    struct Expected {
        uint32_t tag;
        float x, z;
    };
    const Expected clipped[4] = {{0, 0.5f, -0.1f}, {2, 0, 0.3f}, {3, 0.5f, 0.2f}, {4, 0, -0.1f}};
    const auto found = contacts(m, 0);
    ASSERT_EQ(found.size(), 4u);
    for (const Expected& e : clipped) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const auto& c) { return c.feature == e.tag; });
        ASSERT_NE(it, found.end()) << "tag " << e.tag;
        EXPECT_NEAR(it->offset[0], e.x, 1e-4f) << "tag " << e.tag;
        EXPECT_NEAR(it->offset[1], 0.0f, 1e-4f) << "tag " << e.tag;
        EXPECT_NEAR(it->offset[2], e.z, 1e-4f) << "tag " << e.tag;
        EXPECT_NEAR(it->depth, 0.05f, 1e-4f) << "tag " << e.tag;
    }

    ShapeContainer& container = hulls.container;
    const float run = 1.0f / std::tan(70.0f * 3.14159265f / 180.0f);
    ConvexHullWide mixed = hulls.cube;
    mixed.ids[1] = container.set_mut<ConvexHull>().insert(testing::hull_of_points(
        {v(0, -1, -1), v(0, -1, 1), v(-run * 3, 2, -1), v(run * 3, 2, -1), v(-run * 3, 2, 1), v(run * 3, 2, 1)}));
    const float tilt = 0.3f;
    const Quat tilted = about(v(0, 0, 1), tilt);
    const Vec3 cube_at = v(-3, 0.5f * std::cos(tilt) + 0.5f * std::sin(tilt) - 0.02f, -3);
    const auto ground = triangle<TriangleWide>(v(-10, 0, -10), v(10, 0, -10), v(-10, 0, 10));
    PackedPairs on_ground({{v(0, 0, 0), Quat::identity(), cube_at, tilted, 0.5f},
                           {v(0, 0, 0), Quat::identity(), v(-3, 0.99f, -3), Quat::identity()}},
                          &container);
    m.clear_existence();
    PairWideTest<TriangleWide, ConvexHullWide>::test(ground, mixed, on_ground.context, m);
    const auto leaning = contacts(m, 0);
    ASSERT_EQ(leaning.size(), 4u);
    for (const auto& c : leaning) {
        EXPECT_NEAR(c.offset[1], 0.0f, 1e-4f);
        bool matched = false;
        for (float x : {-0.5f, 0.5f}) {
            for (float z : {-0.5f, 0.5f}) {
                const Vec3 corner = cube_at + tilted.rotation_matrix() * v(x, -0.5f, z);
                if (std::hypot(corner[0] - c.offset[0], corner[2] - c.offset[2]) > 1e-3f) continue;
                matched = true;
                EXPECT_NEAR(c.depth, -corner[1], 1e-4f);
            }
        }
        EXPECT_TRUE(matched) << c.offset[0] << " " << c.offset[2];
    }
    const auto ridge = contacts(m, 1);
    ASSERT_EQ(ridge.size(), 2u);
    for (const auto& c : ridge) {
        EXPECT_EQ(c.feature, 7u);
        EXPECT_NEAR(c.depth, 0.01f, 1e-4f);
        EXPECT_NEAR(c.offset[0], -3.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(c.offset[2] + 3.0f), 1.0f, 1e-4f);
    }
}

}  // namespace
}  // namespace phys_collision
