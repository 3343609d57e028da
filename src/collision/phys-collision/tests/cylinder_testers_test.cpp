#include "phys_collision/narrow_phase/cylinder_testers.hpp"

#include <gtest/gtest.h>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using korvane_math::Quat;
using korvane_math::splat;
using testing::about;
using testing::contacts;
using testing::PackedPairs;
using testing::v;

TEST(CuboidCylinderTester, BoxOnACapAndOnALyingCylinder) {
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(0.5f, 0.5f, 0.5f));
    const CylinderWide cylinders{splat(1.0f), splat(0.3f)};
    PackedPairs pairs({{v(0.05f, 1.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 0.75f, 0), Quat::identity(), v(0, 0, 0), about(v(0, 0, 1), 1.5707964f)},
                       {v(0, 3, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}});
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, CylinderWide>::test(box, cylinders, pairs.context, m);
    const auto cap = contacts(m, 0);
    ASSERT_EQ(cap.size(), 4u);
    for (const auto& c : cap) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(c.offset[1], -0.5f, 1e-5f);  // on the box's lower face
        EXPECT_GE(c.feature, 8u);                // interior cap points: the disc lies under the face
    }
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-5f);
    const auto lying = contacts(m, 1);
    ASSERT_EQ(lying.size(), 2u);
    for (const auto& c : lying) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
    EXPECT_NEAR(std::fabs(lying[0].offset[0] - lying[1].offset[0]), 1.0f, 1e-4f);
    EXPECT_TRUE(contacts(m, 2).empty());
}

}  // namespace
}  // namespace phys_collision
