#include "phys_collision/narrow_phase/sphere_cylinder.hpp"

#include <gtest/gtest.h>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

TEST(SphereCylinderTester, CapSideAxisAndTurnedCylinder) {
    const SphereWide spheres{korvane_math::splat(0.5f)};
    const CylinderWide cylinders{korvane_math::splat(1.0f), korvane_math::splat(0.5f)};
    PackedPairs pairs{// On the cap, sunk 0.1.
                      {v(0.2f, 1.4f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      // Beside the side, sunk 0.1, cylinder turned a quarter about x (axis along world z).
                      {v(0, 0.9f, 0.3f), Quat::identity(), v(0, 0, 0), about(v(1, 0, 0), 1.5707964f)},
                      // Centre on the axis inside, nearer the side than the caps.
                      {v(0, 0.2f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      // Apart.
                      {v(3, 0, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    PairWideTest<SphereWide, CylinderWide>::test(spheres, cylinders, pairs.context, m);
    const auto cap = contacts(m, 0);
    ASSERT_EQ(cap.size(), 1u);
    EXPECT_NEAR(cap[0].depth, 0.1f, 1e-6f);
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-6f);
    EXPECT_NEAR(cap[0].offset[1], -0.5f, 1e-6f);
    const auto side = contacts(m, 1);
    ASSERT_EQ(side.size(), 1u);
    EXPECT_NEAR(side[0].depth, 0.1f, 1e-5f);
    EXPECT_NEAR(m.normal.lane(1)[1], 1.0f, 1e-5f);  // radial, world +y
    EXPECT_EQ(m.normal.lane(2), v(1, 0, 0));
    EXPECT_NEAR(contacts(m, 2)[0].depth, 1.0f, 1e-6f);
    EXPECT_TRUE(contacts(m, 3).empty());
}

}  // namespace
}  // namespace phys_collision
