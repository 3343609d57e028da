#include "phys_collision/narrow_phase/ellipsoid_test.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace phys_collision
