#include "phys_collision/narrow_phase/ellipsoid_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

TEST(EllipsoidTests, KnownAnswersAndEveryPartnerKind) {
    EllipsoidWide unit;
    unit.semi_axes = Vec3x4::broadcast(v(1, 1, 1));
    PackedPairs pairs({{v(0, 0, 0), Quat::identity(), v(1.5f, 0, 0), Quat::identity(), 0.1f},
                       {v(0, 0, 0), Quat::identity(), v(3, 0, 0), Quat::identity(), 0.1f},
                       {v(0, 0, 0), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.1f}});
    Convex4ContactManifoldWide m;
    ellipsoid_tootbird_test(unit, unit, pairs.context, m);
    const auto touching = contacts(m, 0);
    ASSERT_EQ(touching.size(), 1u);
    EXPECT_NEAR(touching[0].depth, 0.5f, 1e-6f);
    EXPECT_EQ(m.normal.lane(0), v(-1, 0, 0));
    EXPECT_NEAR(touching[0].offset[0], 1.0f, 1e-6f);
    EXPECT_TRUE(contacts(m, 1).empty());
    EXPECT_NEAR(m.depth[0][1], -1.0f, 1e-6f);
    EXPECT_FALSE(contacts(m, 2).empty());  // coincident: the search starts along (0, 1, 0)
    EXPECT_TRUE(contacts(m, 3).empty());   // beyond the pair count

    // A round ellipsoid against a sphere, and a stretched one against a box: depths from the geometry.
    EllipsoidWide stretched;
    stretched.semi_axes = Vec3x4::broadcast(v(2, 1, 0.5f));
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    PackedPairs above({{v(0, 0, 0), Quat::identity(), v(0, 1.45f, 0), Quat::identity(), 0.1f}});
    ellipsoid_tootbird_test(stretched, box, above.context, m);
    ASSERT_EQ(contacts(m, 0).size(), 1u);
    EXPECT_NEAR(m.depth[0][0], 0.05f, 1e-4f);
    EXPECT_NEAR(m.normal.lane(0)[1], -1.0f, 1e-4f);
    ellipsoid_tootbird_test(SphereWide{splat(1.0f)}, unit, pairs.context, m);
    EXPECT_NEAR(m.depth[0][0], 0.5f, 1e-6f);
}

// Lane 0: a stretched ellipsoid turned 30° about z over a wide slab, its
// lowest point found to the search's tolerance; lane 1: a gap of exactly the
// margin still makes a contact; then a hull whose points stand off its frame.
TEST(EllipsoidTests, TiltedReachAGapOfExactlyTheMarginAndAShiftedHull) {
    EllipsoidWide stretched;
    stretched.semi_axes = Vec3x4::broadcast(v(2, 1, 0.5f));
    stretched.semi_axes.set_lane(1, v(1, 1, 1));
    CuboidWide slab;
    slab.half_extents = Vec3x4::broadcast(v(5, 0.5f, 5));
    const float angle = 3.14159265f / 6.0f;
    // Reach along −y of the turned ellipsoid: |(2 sin 30°, cos 30°)|.
    const float reach = std::sqrt(4.0f * std::sin(angle) * std::sin(angle) + std::cos(angle) * std::cos(angle));
    PackedPairs pairs({{v(0, 0.5f + reach - 0.05f, 0), about(v(0, 0, 1), angle), v(0, 0, 0), Quat::identity(), 0.1f},
                       {v(0.3f, 2.0f, -0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.5f}});
    Convex4ContactManifoldWide m;
    ellipsoid_tootbird_test(stretched, slab, pairs.context, m);
    const auto tilted = contacts(m, 0);
    ASSERT_EQ(tilted.size(), 1u);
    EXPECT_NEAR(tilted[0].depth, 0.05f, 1e-5f);
    expect_near(m.normal.lane(0), v(0, 1, 0), 1e-5f);
    // The lowest point: x = −(a² sin θ)·... of the turned ellipsoid, (−(4 − 1)·sin θ cos θ / reach, −reach).
    const float lowest_x = -3.0f * std::sin(angle) * std::cos(angle) / reach;
    expect_near(tilted[0].offset, v(lowest_x, -reach, 0), 1e-3f);
    const auto gap = contacts(m, 1);
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0].depth, -0.5f);

    // A hull whose points stand 3 along x from its frame is met there, not at the frame.
    ShapeContainer container;
    const ConvexHullWide shifted = [&] {
        ConvexHullWide w;
        for (uint64_t& lane : w.ids) lane = testing::insert_shifted_box_hull(container, v(1, 1, 1), v(3, 0, 0));
        return w;
    }();
    PackedPairs on_hull({{v(3, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.1f},
                         {v(0, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.1f}},
                        &container);
    EllipsoidWide round;
    round.semi_axes = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    ellipsoid_tootbird_test(round, shifted, on_hull.context, m);
    ASSERT_EQ(contacts(m, 0).size(), 1u);
    EXPECT_NEAR(m.depth[0][0], 0.05f, 1e-5f);
    EXPECT_TRUE(contacts(m, 1).empty());
}

// An ellipsoid sunk into a floor whose frame sits anywhere (a slab's on its
// top face, off the ellipsoid's side) is pushed back out of the top face with
// its lowest point as the contact point, whatever partner makes the floor: the
// line between the frames would start the search toward the far face or a side.
TEST(EllipsoidTests, ASunkEllipsoidIsPushedOutOfTheFaceItCameThrough) {
    EllipsoidWide ellipsoid;
    ellipsoid.semi_axes = Vec3x4::broadcast(v(0.06f, 0.03f, 0.04f));
    ShapeContainer container;
    auto& hulls = container.set_mut<ConvexHull>();
    const auto wide = [](ShapeId id) {
        ConvexHullWide w;
        for (uint64_t& lane : w.ids) lane = id;
        return w;
    };
    // Tops at y = 0: a slab hull with its frame on the top face, one about its centre, a box.
    const ConvexHullWide top_framed =
        wide(hulls.insert(testing::hull_of_points({v(-1, -0.1f, -1), v(1, -0.1f, -1), v(1, -0.1f, 1), v(-1, -0.1f, 1),
                                                   v(-1, 0, -1), v(1, 0, -1), v(1, 0, 1), v(-1, 0, 1)})));
    const ConvexHullWide centred = wide(hulls.insert(testing::box_hull(v(1, 0.05f, 1))));
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(1, 0.05f, 1));

    struct Case {
        const char* name;
        Vec3 centre;  // of the ellipsoid; the floor's frame at the origin
        Vec3 floor;   // where the floor's frame lies
        std::function<void(const PairWideTestContext&, Convex4ContactManifoldWide&)> test;
    };
    const Case cases[] = {
        {"height-field triangle, centre under the surface", v(-0.3f, -0.01f, -0.2f), v(0, 0, 0),
         [&](const auto& c, auto& m) { ellipsoid_tootbird_test(ellipsoid, ground<HFieldTriangleWide>(), c, m); }},
        {"mesh triangle", v(-0.3f, 0.01f, -0.2f), v(0, 0, 0),
         [&](const auto& c, auto& m) { ellipsoid_tootbird_test(ellipsoid, ground<TriangleWide>(), c, m); }},
        {"hull framed on its top face, centre under it", v(0.13f, -0.017f, 0.07f), v(0, 0, 0),
         [&](const auto& c, auto& m) { ellipsoid_tootbird_test(ellipsoid, top_framed, c, m); }},
        {"centred hull, off its middle", v(0.5f, -0.03f, 0.3f), v(0, -0.05f, 0),
         [&](const auto& c, auto& m) { ellipsoid_tootbird_test(ellipsoid, centred, c, m); }},
        {"box, near its edge", v(0.9f, -0.01f, 0.3f), v(0, -0.05f, 0),
         [&](const auto& c, auto& m) { ellipsoid_tootbird_test(ellipsoid, box, c, m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedPairs pair({{c.centre, Quat::identity(), c.floor, Quat::identity(), 0.01f}}, &container);
        Convex4ContactManifoldWide m;
        c.test(pair.context, m);
        const auto found = contacts(m, 0);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].depth, 0.03f - c.centre[1], 1e-5f);
        EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-6f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(found[0].offset[k], k == 1 ? -0.03f : 0.0f, 1e-6f) << k;
    }
}

// A mesh triangle is one-sided, as for the other kinds: an ellipsoid whose
// centre went behind the face over the triangle gets no contact from it.
TEST(EllipsoidTests, AMeshTriangleLeavesAnEllipsoidBehindItsFace) {
    EllipsoidWide ellipsoid;
    ellipsoid.semi_axes = Vec3x4::broadcast(v(0.06f, 0.03f, 0.04f));
    PackedPairs pairs({{v(-0.3f, -0.01f, -0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.01f},
                       {v(-0.3f, -0.01f, -0.2f), Quat::identity(), v(0, 0, 0), Quat::identity(), 0.01f}});
    Convex4ContactManifoldWide m;
    ellipsoid_tootbird_test(ellipsoid, ground<TriangleWide>(), pairs.context, m);
    EXPECT_TRUE(contacts(m, 0).empty());
    ellipsoid_tootbird_test(ellipsoid, ground<HFieldTriangleWide>(), pairs.context, m);
    EXPECT_EQ(contacts(m, 1).size(), 1u);  // the same place under a height field: pushed out
}

}  // namespace
}  // namespace phys_collision
