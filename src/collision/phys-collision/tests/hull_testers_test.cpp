#include "phys_collision/narrow_phase/hull_testers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Known answers of the cube face's patch on a hull face: which corner carries which feature, which end of a
// hull edge names a crossing point or a corner, and a hull face tilted from the normal that still gives its patch.
TEST(CuboidHullTester, CornerFeaturesEdgeCrossingsAndATiltedFace) {
    Hulls hulls;
    CuboidWide cube;
    cube.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    PackedPairs pairs({{v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 0.95f, 0), about(v(0, 1, 0), 0.78539816f), v(0, 0, 0), Quat::identity()}},
                      &hulls.container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<CuboidWide, ConvexHullWide>::test(cube, hulls.wide(hulls.slab), pairs.context, m);
    // Corners q - g1 - g2, q - g1 + g2, q + g1 - g2, q + g1 + g2 of the lower face, whose first tangent is -z
    // and second +x once turned toward the hull.
    const std::array<Vec3, 4> corner{v(-0.5f, -0.5f, 0.5f), v(0.5f, -0.5f, 0.5f), v(-0.5f, -0.5f, -0.5f),
                                     v(0.5f, -0.5f, -0.5f)};
    const auto flat = contacts(m, 0);
    ASSERT_EQ(flat.size(), 4u);
    for (const auto& contact : flat) {
        ASSERT_LT(contact.feature, 4u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(contact.offset[i], corner[contact.feature][i], 1e-4f);
    }

    // The cube turned 45 degrees over the cube hull's top square: each square edge crosses the turned face
    // twice; a crossing is named by the edge end it lies nearer, with both ends in the upper bits.
    Convex4ContactManifoldWide crossing;
    crossing.clear_existence();
    PairWideTest<CuboidWide, ConvexHullWide>::test(cube, hulls.wide(hulls.cube), pairs.context, crossing);
    const ConvexHull& square = lookup_hull(hulls.container, hulls.cube, "cube");
    const auto crossings = contacts(crossing, 1);
    ASSERT_EQ(crossings.size(), 4u);
    std::set<uint32_t> named;
    for (const auto& contact : crossings) {
        const uint32_t own = contact.feature & 0xffu;
        const uint32_t other = own ^ (contact.feature >> 8);
        ASSERT_NE(own, other);
        const Vec3 point = contact.offset + v(0, 0.95f, 0);
        const Vec3 to_own = square.point(own) - point, to_other = square.point(other) - point;
        EXPECT_LT(std::hypot(to_own[0], to_own[2]), std::hypot(to_other[0], to_other[2]));
        EXPECT_NEAR(std::fabs(point[0]) + std::fabs(point[2]), 0.5f * std::sqrt(2.0f), 1e-4f);
        named.insert(own);
    }
    EXPECT_EQ(named.size(), 4u);  // every square corner names one kept crossing

    // A hull face smaller than the cube's: its corners are the contacts, each named by itself with the edge that
    // ends there, so every corner is also the far end of one named edge.
    const ShapeId small = hulls.container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.3f, 0.5f, 0.2f)));
    PackedPairs over_small({{v(0.05f, 0.95f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}}, &hulls.container);
    Convex4ContactManifoldWide under;
    under.clear_existence();
    PairWideTest<CuboidWide, ConvexHullWide>::test(cube, hulls.wide(small), over_small.context, under);
    const ConvexHull& small_hull = lookup_hull(hulls.container, small, "small");
    const auto corners = contacts(under, 0);
    ASSERT_EQ(corners.size(), 4u);
    std::set<uint32_t> own_ends, far_ends;
    for (const auto& contact : corners) {
        const uint32_t own = contact.feature & 0xffu;
        const Vec3 at = small_hull.point(own) - (contact.offset + v(0.05f, 0.95f, 0));
        EXPECT_NEAR(std::hypot(at[0], at[2]), 0.0f, 1e-4f);
        EXPECT_NEAR(contact.depth, 0.05f, 1e-4f);
        own_ends.insert(own);
        far_ends.insert(own ^ (contact.feature >> 8));
    }
    EXPECT_EQ(own_ends.size(), 4u);
    EXPECT_EQ(far_ends, own_ends);

    // A roof whose sides lean 70 degrees, the cube lying on its ridge: the picked side is 70 degrees from the
    // normal, yet it gives its patch (the ridge's two points and, within the generous margin, the cube's two
    // corners over that side at their distance along the normal), not the single witness contact.
    const float run = 1.0f / std::tan(70.0f * 3.14159265f / 180.0f);
    const ShapeId roof = hulls.container.set_mut<ConvexHull>().insert(testing::hull_of_points(
        {v(0, 1, -1), v(0, 1, 1), v(-run * 3, -2, -1), v(run * 3, -2, -1), v(-run * 3, -2, 1), v(run * 3, -2, 1)}));
    PackedPairs on_ridge({{v(0, 1.49f, 0), Quat::identity(), v(0, 0, 0), Quat::identity(), 3.0f}}, &hulls.container);
    Convex4ContactManifoldWide ridge;
    ridge.clear_existence();
    PairWideTest<CuboidWide, ConvexHullWide>::test(cube, hulls.wide(roof), on_ridge.context, ridge);
    const auto patch = contacts(ridge, 0);
    ASSERT_EQ(patch.size(), 4u);
    int on_top = 0, over_side = 0;
    for (const auto& contact : patch) {
        EXPECT_NEAR(contact.offset[1], -0.5f, 1e-4f);
        EXPECT_NEAR(std::fabs(contact.offset[2]), 0.5f, 1e-4f);
        if (std::fabs(contact.offset[0]) < 1e-4f) {
            EXPECT_NEAR(contact.depth, 0.01f, 1e-4f);
            ++on_top;
        } else {
            EXPECT_NEAR(std::fabs(contact.offset[0]), 0.5f, 1e-4f);
            EXPECT_NEAR(contact.depth, 0.01f - 0.5f / run, 1e-3f);
            ++over_side;
        }
    }
    EXPECT_EQ(on_top, 2);
    EXPECT_EQ(over_side, 2);
}

// A hull whose stored points stand 3 m along x from its frame: a cube, as a cuboid and as a hull, resting on
// its top there touches it on the cube's lower face under the cube; over the frame's origin it touches nothing.
TEST(HullTesters, AShiftedHullIsMetWhereItsPointsStand) {
    Hulls hulls;
    const ShapeId ground = testing::insert_shifted_box_hull(hulls.container, v(1, 1, 1), v(3, 0, 0));
    PackedPairs pairs({{v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}},
                      &hulls.container);
    CuboidWide cube;
    cube.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    Convex4ContactManifoldWide as_cuboid, as_hull;
    as_cuboid.clear_existence();
    as_hull.clear_existence();
    PairWideTest<CuboidWide, ConvexHullWide>::test(cube, hulls.wide(ground), pairs.context, as_cuboid);
    PairWideTest<ConvexHullWide, ConvexHullWide>::test(hulls.wide(hulls.cube), hulls.wide(ground), pairs.context,
                                                       as_hull);
    for (const Convex4ContactManifoldWide* m : {&as_cuboid, &as_hull}) {
        const auto resting = contacts(*m, 0);
        ASSERT_EQ(resting.size(), 4u);
        for (const auto& c : resting) {
            EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
            EXPECT_NEAR(c.offset[1], -0.5f, 1e-4f);
            EXPECT_LE(std::fabs(c.offset[0]), 0.5f + 1e-4f);
            EXPECT_LE(std::fabs(c.offset[2]), 0.5f + 1e-4f);
        }
        EXPECT_NEAR(m->normal.lane(0)[1], 1.0f, 1e-5f);
        EXPECT_TRUE(contacts(*m, 1).empty());
    }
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
        EXPECT_EQ(patch.size(), 4u) << "lane " << lane;
        for (const auto& c : patch) {
            EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
            EXPECT_NEAR(c.offset[1], -0.5f, 1e-4f);
        }
        EXPECT_NEAR(m.normal.lane(lane)[1], 1.0f, 1e-5f);
    }
    EXPECT_TRUE(contacts(m, 2).empty());
}

// Cubes stacked face to face, as cooked (each square two triangles): the contacts span the
// whole square they share, whichever triangles the picks land on, the top cube turned about the
// normal or exactly on the other.
TEST(HullHullTester, StackedCubesHoldOnTheirWholeSquare) {
    Hulls hulls;
    struct Case {
        const char* name;
        Vec3 at;
        Quat turn;
        float depth;
        float reach;  // how far from the centre line the contacts reach, at least, in x and z
    };
    const Case cases[] = {
        {"aligned", v(0, 0.95f, 0), Quat::identity(), 0.05f, 0.5f},
        {"exactly on top", v(0, 1.0f, 0), Quat::identity(), 0.0f, 0.5f},
        {"turned a little", v(0, 0.95f, 0), about(v(0, 1, 0), 0.2f), 0.05f, 0.45f},
        {"turned by 45 degrees", v(0, 0.95f, 0), about(v(0, 1, 0), 0.7853982f), 0.05f, 0.4f},
    };
    for (const Case& c : cases) {
        PackedPairs pairs({{c.at, c.turn, v(0, 0, 0), Quat::identity()}}, &hulls.container);
        Convex4ContactManifoldWide m;
        m.clear_existence();
        PairWideTest<ConvexHullWide, ConvexHullWide>::test(hulls.wide(hulls.cube), hulls.wide(hulls.cube),
                                                           pairs.context, m);
        const auto found = contacts(m, 0);
        ASSERT_EQ(found.size(), 4u) << c.name;
        Vec3 low = v(1, 1, 1), high = v(-1, -1, -1);
        for (const auto& contact : found) {
            EXPECT_NEAR(contact.depth, c.depth, 1e-4f) << c.name;
            const Vec3 at = c.at + contact.offset;
            EXPECT_NEAR(at[1], 0.5f - c.depth, 1e-4f) << c.name;  // on the upper cube's face
            for (size_t k = 0; k < 3; ++k) low[k] = std::min(low[k], at[k]), high[k] = std::max(high[k], at[k]);
        }
        for (const size_t k : {size_t{0}, size_t{2}}) {
            EXPECT_LE(low[k], -c.reach) << c.name << " axis " << k;
            EXPECT_GE(high[k], c.reach) << c.name << " axis " << k;
        }
    }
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

// An id naming no hull stops the test with the id message, whichever side holds it; lanes
// past the pair count are never looked up.
// Known answers of the hull-hull patch: a crossing is named by the end its edge of B's face runs toward,
// whichever end of the crossing pair it is; A's corners over B's face are named by their place in A's face;
// hulls apart by exactly the margin touch nothing; A standing on a knife edge (its face edge-on) gives the
// witness alone.
TEST(HullHullTester, FeaturesFollowTheWalkTheMarginIsExclusiveAndAnEdgeOnAStandsOnItsWitness) {
    Hulls hulls;
    const Quat turned = about(v(0, 1, 0), 0.3f);
    const Quat upside_down = about(v(0, 0, 1), 3.14159265f);
    const Vec3 at[4] = {v(0, 0.95f, 0), v(0.2f, 1.45f, 0.1f), v(0, 1.75f, 0), v(0, 1.95f, 0)};
    PackedPairs pairs({{at[0], about(v(0, 1, 0), 0.78539816f), v(0, 0, 0), Quat::identity()},
                       {at[1], turned, v(0, 0, 0), Quat::identity()},
                       {at[2], Quat::identity(), v(0, 0, 0), Quat::identity(), 0.25f},
                       {at[3], upside_down, v(0, 0, 0), Quat::identity()}},
                      &hulls.container);
    ConvexHullWide a = hulls.wide(hulls.cube), b = hulls.wide(hulls.cube);
    b.ids[1] = b.ids[3] = hulls.slab;
    b.ids[2] = hulls.ridge;
    a.ids[3] = hulls.ridge;
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<ConvexHullWide, ConvexHullWide>::test(a, b, pairs.context, m);

    const ConvexHull& cube = lookup_hull(hulls.container, hulls.cube, "cube");
    const auto top = cube.face_patch(cube.pick_representative_face(v(0, 1, 0), v(0, 0.5f, 0), 1e-5f).face);
    const auto next_of = [&](uint32_t index) {
        for (size_t k = 0; k < top.size(); ++k)
            if (top[k].index() == index) return top[(k + 1) % top.size()].index();
        return ~0u;
    };
    const auto crossings = contacts(m, 0);
    ASSERT_EQ(crossings.size(), 4u);
    for (const auto& c : crossings) {
        const uint32_t named = c.feature & 0xffu, from = named ^ (c.feature >> 8);
        ASSERT_NE(named, from);
        EXPECT_EQ(next_of(from), named);  // the edge from -> named is one step of the face's walk
        const Vec3 p = c.offset + at[0];
        const Vec3 along = cube.point(named) - cube.point(from), to_p = p - cube.point(from);
        EXPECT_NEAR(korvane_math::norm(korvane_math::cross(along, v(to_p[0], 0, to_p[2]))), 0.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(p[0]) + std::fabs(p[2]), 0.5f * std::sqrt(2.0f), 1e-4f);
    }

    const auto bottom = cube.face_patch(cube.pick_representative_face(v(0, -1, 0), v(0, -0.5f, 0), 1e-5f).face);
    const auto corners = contacts(m, 1);
    ASSERT_EQ(corners.size(), 4u);
    for (const auto& c : corners) {
        ASSERT_LT(c.feature, bottom.size());
        const Vec3 corner = turned.rotation_matrix() * cube.point(bottom[c.feature].index());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.offset[i], corner[i], 1e-4f);
        EXPECT_NEAR(c.depth, 0.05f, 1e-4f);
    }

    EXPECT_TRUE(contacts(m, 2).empty());

    const auto knife = contacts(m, 3);
    ASSERT_EQ(knife.size(), 1u);
    EXPECT_NEAR(knife[0].depth, 0.05f, 1e-3f);
    EXPECT_NEAR(knife[0].offset[1], -1.0f, 1e-3f);
    EXPECT_NEAR(m.normal.lane(3)[1], 1.0f, 1e-4f);
}

TEST(HullHullTester, AnIdOfNoHullStops) {
    using Tester = PairWideTest<ConvexHullWide, ConvexHullWide>;
    Hulls hulls;
    PackedPairs pairs({{v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}},
                      &hulls.container);
    const ShapeId none = hulls.ridge + 100;
    for (const bool on_a : {true, false}) {
        ConvexHullWide a = hulls.wide(hulls.cube), b = hulls.wide(hulls.slab);
        uint64_t* ids = on_a ? a.ids : b.ids;
        const uint64_t kept = ids[1];
        ids[1] = none;
        Convex4ContactManifoldWide m;
        m.clear_existence();
        try {
            Tester::test(a, b, pairs.context, m);
            ADD_FAILURE() << "no stop, on_a " << on_a;
        } catch (const velor_utils::FatalError& e) {
            EXPECT_EQ(std::string_view(e.what()), kInvalidShapeId) << on_a;
        }
        ids[1] = kept;
        ids[3] = none;
        m.clear_existence();
        Tester::test(a, b, pairs.context, m);
        EXPECT_GE(contacts(m, 1).size(), 3u) << on_a;
    }
}

}  // namespace
}  // namespace phys_collision
