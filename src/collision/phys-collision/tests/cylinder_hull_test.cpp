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
