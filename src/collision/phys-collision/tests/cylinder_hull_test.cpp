#include <gtest/gtest.h>

#include <set>

#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

TEST(CylinderHullTester, SideCapTiltAndEdgeOn) {
    ShapeContainer container;
    auto& set = container.set_mut<ConvexHull>();
    const ShapeId slab = set.insert(testing::box_hull(v(5, 1, 5)));
    const ShapeId ridge = set.insert(testing::hull_of_points(
        {v(0, 1, -1), v(0, 1, 1), v(-0.1f, 0, -1), v(0.1f, 0, -1), v(-0.1f, 0, 1), v(0.1f, 0, 1)}));
    ConvexHullWide hulls;
    hulls.ids[0] = hulls.ids[1] = hulls.ids[2] = slab;
    hulls.ids[3] = ridge;
    const CylinderWide cylinders{splat(0.5f), splat(0.3f)};
    const float quarter = 1.5707964f;
    PackedPairs pairs(
        {// Lying along x on the slab, sunk 0.05.
         {v(3, 1.25f, 0), about(v(0, 0, 1), quarter), v(0, 0, 0), Quat::identity()},
         // Standing on its cap, sunk 0.05.
         {v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
         // Tilted exactly 45° about z, resting on its rim.
         {v(3, 1.0f + 0.5f * 0.70710677f + 0.3f * 0.70710677f - 0.02f, 0), about(v(0, 0, 1), 0.7853982f), v(0, 0, 0),
          Quat::identity()},
         // Standing on a knife-edge ridge.
         {v(0, 1.25f, 0), about(v(1, 0, 0), quarter), v(0, 0, 0), Quat::identity()}},
        &container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CylinderWide, ConvexHullWide>::test(cylinders, hulls, pairs.context, m);
    const auto side = contacts(m, 0);
    ASSERT_EQ(side.size(), 2u);
    EXPECT_EQ(side[0].feature, 0u);
    EXPECT_EQ(side[1].feature, 1u);
    for (const auto& c : side) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
        EXPECT_NEAR(c.offset[1], -0.3f, 1e-4f);  // on the cylinder
    }
    const auto cap = contacts(m, 1);
    ASSERT_EQ(cap.size(), 4u);
    std::set<uint32_t> features;
    for (const auto& c : cap) {
        features.insert(c.feature);
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
        EXPECT_NEAR(c.offset[1], -0.5f, 1e-4f);
    }
    EXPECT_EQ(features, (std::set<uint32_t>{0, 1, 2, 3}));
    EXPECT_NEAR(m.normal.lane(1)[1], 1.0f, 1e-5f);
    const auto tilted = contacts(m, 2);
    // A side lane (the cap test is strictly above cos 45°): two points on the
    // side line, whose existence does not depend on their depths; the lower
    // one is the rim point 0.02 deep.
    ASSERT_EQ(tilted.size(), 2u);
    EXPECT_NEAR(std::max(tilted[0].depth, tilted[1].depth), 0.02f, 1e-3f);
    const auto edge_on = contacts(m, 3);
    ASSERT_EQ(edge_on.size(), 1u);
    EXPECT_NEAR(edge_on[0].depth, 0.05f, 1e-3f);
    EXPECT_NEAR(edge_on[0].offset[1], -0.3f, 1e-3f);  // moved from the ridge onto the cylinder
}

// Known answers of the cap patch: an upright cylinder over a hull face smaller than its cap meets the face's
// corners (each named by itself and the edge that ends there); over a face narrower than the cap, the circle
// crosses the long edges, each crossing named by the nearer end; tilted 30 degrees on its rim over a narrow face,
// the cap still gives the patch, its points seen along the normal over the face and each as deep as the cap stands
// below the face there; standing on a roof ridge whose sides lean 70 degrees, the picked side gives the patch with
// depths along the normal.
TEST(CylinderHullTester, CapPatchesOverSmallNarrowAndLeaningFaces) {
    ShapeContainer container;
    auto& set = container.set_mut<ConvexHull>();
    const ShapeId small = set.insert(testing::box_hull(v(0.15f, 1, 0.15f)));
    const ShapeId narrow = set.insert(testing::box_hull(v(0.2f, 1, 0.5f)));
    const ShapeId narrower = set.insert(testing::box_hull(v(0.15f, 1, 0.5f)));
    const float run = 1.0f / std::tan(70.0f * 3.14159265f / 180.0f);
    const ShapeId roof = set.insert(testing::hull_of_points(
        {v(0, 1, -1), v(0, 1, 1), v(-run * 3, -2, -1), v(run * 3, -2, -1), v(-run * 3, -2, 1), v(run * 3, -2, 1)}));
    ConvexHullWide hulls;
    hulls.ids[0] = small;
    hulls.ids[1] = narrow;
    hulls.ids[2] = narrower;
    hulls.ids[3] = roof;
    const CylinderWide cylinders{splat(0.5f), splat(0.3f)};
    const float tilt = 30.0f * 3.14159265f / 180.0f;
    const Vec3 tilted_at = v(0.5f * std::sin(tilt) - 0.3f * std::cos(tilt) + 0.01f,
                             1.0f + 0.5f * std::cos(tilt) + 0.3f * std::sin(tilt) - 0.02f, 0);
    const Vec3 at[4] = {v(0, 1.45f, 0), v(0, 1.45f, 0), tilted_at, v(0, 1.49f, 0)};
    PackedPairs pairs({{at[0], Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {at[1], Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {at[2], about(v(0, 0, 1), tilt), v(0, 0, 0), Quat::identity(), 0.2f},
                       {at[3], Quat::identity(), v(0, 0, 0), Quat::identity(), 3.0f}},
                      &container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CylinderWide, ConvexHullWide>::test(cylinders, hulls, pairs.context, m);
    auto world = [&](int lane, const LaneContact& c) { return c.offset + at[lane]; };
    const ConvexHull& small_hull = lookup_hull(container, small, "small");
    const auto corners = contacts(m, 0);
    ASSERT_EQ(corners.size(), 4u);
    std::set<uint32_t> own_ends, far_ends;
    for (const auto& c : corners) {
        const uint32_t own = c.feature & 0xffu;
        const Vec3 gap = small_hull.point(own) - world(0, c);
        EXPECT_NEAR(std::hypot(gap[0], gap[2]), 0.0f, 1e-4f);
        EXPECT_NEAR(world(0, c)[1], 0.95f, 1e-4f);
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
        own_ends.insert(own);
        far_ends.insert(own ^ (c.feature >> 8));
    }
    EXPECT_EQ(own_ends.size(), 4u);
    EXPECT_EQ(far_ends, own_ends);

    const ConvexHull& narrow_hull = lookup_hull(container, narrow, "narrow");
    const auto crossings = contacts(m, 1);
    ASSERT_EQ(crossings.size(), 4u);
    for (const auto& c : crossings) {
        const Vec3 p = world(1, c);
        EXPECT_NEAR(std::fabs(p[0]), 0.2f, 1e-4f);
        EXPECT_NEAR(std::fabs(p[2]), std::sqrt(0.3f * 0.3f - 0.2f * 0.2f), 1e-4f);
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
        const uint32_t own = c.feature & 0xffu, other = own ^ (c.feature >> 8);
        ASSERT_NE(own, other);
        const Vec3 to_own = narrow_hull.point(own) - p, to_other = narrow_hull.point(other) - p;
        EXPECT_LT(std::hypot(to_own[0], to_own[2]), std::hypot(to_other[0], to_other[2]));
    }

    const Vec3 axis = v(-std::sin(tilt), std::cos(tilt), 0);
    const Vec3 lower_cap = tilted_at - 0.5f * axis;
    const auto leaning = contacts(m, 2);
    ASSERT_EQ(leaning.size(), 3u);
    int on_edge = 0;
    for (const auto& c : leaning) {
        const Vec3 p = world(2, c);
        EXPECT_NEAR(korvane_math::dot(p - lower_cap, axis), 0.0f, 1e-4f);  // on the cap
        EXPECT_NEAR(c.depth, 1.0f - p[1], 1e-4f);
        EXPECT_LE(std::fabs(p[0]), 0.15f + 1e-4f);
        if (std::fabs(p[0] - 0.15f) < 1e-4f) ++on_edge;
    }
    EXPECT_EQ(on_edge, 2);

    const auto ridge = contacts(m, 3);
    ASSERT_EQ(ridge.size(), 3u);
    for (const auto& c : ridge) {
        const Vec3 p = world(3, c);
        EXPECT_NEAR(p[1], 0.99f, 1e-4f);
        EXPECT_NEAR(c.depth, 0.01f - std::fabs(p[0]) / run, 1e-3f);
    }
    EXPECT_NEAR(m.normal.lane(3)[1], 1.0f, 1e-4f);
}

// A hull whose stored points stand 3 m along x from its frame: a cylinder lying on its top there and one
// standing on its cap rest on it under their own footprint; one over the frame's origin touches nothing.
TEST(CylinderHullTester, AShiftedHullIsMetWhereItsPointsStand) {
    ShapeContainer container;
    const ShapeId id = testing::insert_shifted_box_hull(container, v(1, 1, 1), v(3, 0, 0));
    ConvexHullWide hulls;
    for (uint64_t& lane : hulls.ids) lane = id;
    const CylinderWide cylinders{splat(0.5f), splat(0.3f)};
    PackedPairs pairs({{v(3, 1.25f, 0), about(v(0, 0, 1), 1.5707964f), v(0, 0, 0), Quat::identity()},
                       {v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 1.25f, 0), about(v(0, 0, 1), 1.5707964f), v(0, 0, 0), Quat::identity()}},
                      &container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CylinderWide, ConvexHullWide>::test(cylinders, hulls, pairs.context, m);
    for (int lane = 0; lane < 2; ++lane) {
        const auto resting = contacts(m, lane);
        ASSERT_FALSE(resting.empty()) << "lane " << lane;
        for (const auto& c : resting) {
            EXPECT_NEAR(c.depth, 0.05f, 1e-4f) << "lane " << lane;
            EXPECT_LE(std::fabs(c.offset[0]), 0.5f + 1e-4f) << "lane " << lane;
            EXPECT_LE(std::fabs(c.offset[2]), 0.3f + 1e-4f) << "lane " << lane;
        }
        EXPECT_NEAR(m.normal.lane(lane)[1], 1.0f, 1e-4f);
    }
    EXPECT_TRUE(contacts(m, 2).empty());
}

}  // namespace
}  // namespace phys_collision
