#include "phys_collision/narrow_phase/hull_testers.hpp"

#include <gtest/gtest.h>

#include <set>

#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

struct Hulls {
    ShapeContainer container;
    ShapeId slab;   // a wide slab, top face at y = 1
    ShapeId cube;   // half size 0.5
    ShapeId ridge;  // a prism whose sides are within cos 0.1 of vertical, ridge at y = 1
    Hulls() {
        auto& set = container.set_mut<ConvexHull>();
        slab = set.insert(testing::box_hull(v(5, 1, 5)));
        cube = set.insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
        ridge = set.insert(testing::hull_of_points(
            {v(0, 1, -1), v(0, 1, 1), v(-0.1f, 0, -1), v(0.1f, 0, -1), v(-0.1f, 0, 1), v(0.1f, 0, 1)}));
    }
    ConvexHullWide wide(ShapeId id) const {
        ConvexHullWide w;
        for (uint64_t& lane : w.ids) lane = id;
        return w;
    }
};

TEST(CuboidHullTester, CubeFlatOnALargeFaceAndApart) {
    Hulls hulls;
    CuboidWide cube;
    cube.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    PackedPairs pairs({{v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(3, 3, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}},
                      &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CuboidWide, ConvexHullWide>::test(cube, hulls.wide(hulls.slab), pairs.context, m);
    const auto flat = contacts(m, 0);
    ASSERT_EQ(flat.size(), 4u);
    std::set<uint32_t> features;
    for (const auto& c : flat) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
        EXPECT_NEAR(c.offset[1], -0.5f, 1e-4f);  // on the cube's lower face
        features.insert(c.feature);
    }
    EXPECT_EQ(features, (std::set<uint32_t>{0, 1, 2, 3}));
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-5f);
    EXPECT_TRUE(contacts(m, 1).empty());
}

TEST(HullHullTester, StackedHullsGiveTheirFacePatch) {
    Hulls hulls;
    PackedPairs pairs({{v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(3, 1.45f, 0), about(v(0, 1, 0), 0.2f), v(0, 0, 0), Quat::identity()},
                       {v(3, 3, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}},
                      &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<ConvexHullWide, ConvexHullWide>::test(hulls.wide(hulls.cube), hulls.wide(hulls.slab), pairs.context,
                                                       m);
    for (int lane = 0; lane < 2; ++lane) {
        const auto patch = contacts(m, lane);
        EXPECT_GE(patch.size(), 3u) << "lane " << lane;
        for (const auto& c : patch) {
            EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
            EXPECT_NEAR(c.offset[1], -0.5f, 1e-4f);
        }
        EXPECT_NEAR(m.normal.lane(lane)[1], 1.0f, 1e-5f);
    }
    EXPECT_TRUE(contacts(m, 2).empty());
}

// A hull resting on a ridge whose faces are all nearly edge-on to the
// normal: one contact at the witness instead of none.
TEST(HullHullTester, EdgeOnFacesFallBackToTheWitness) {
    Hulls hulls;
    PackedPairs pairs({{v(0, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}}, &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<ConvexHullWide, ConvexHullWide>::test(hulls.wide(hulls.cube), hulls.wide(hulls.ridge), pairs.context,
                                                       m);
    const auto found = contacts(m, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].depth, 0.05f, 1e-3f);
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-3f);
    EXPECT_NEAR(found[0].offset[1], -0.5f, 1e-3f);
    CuboidWide cube;
    cube.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    m.clear_existence();
    PairWideTest<CuboidWide, ConvexHullWide>::test(cube, hulls.wide(hulls.ridge), pairs.context, m);
    EXPECT_EQ(contacts(m, 0).size(), 1u);
}

}  // namespace
}  // namespace phys_collision
