/*
 * Checks primitive boxes and the collider listing built on them. The listing tests cover a mixed
 * model with stored boxes, a bad parameter that must undo the records already appended, and ids or
 * tables that are absent, which must throw with an exact message.
 */
#include "phys_geom/local_bound.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "velor_utils/fatal.hpp"

namespace phys_geom {
namespace {

TEST(LocalAabb, AxisSelectorPicksYForOneZForTwoAndXOtherwise) {
    struct Case {
        ShapeAxisSelector selector;
        Vec3 cylinder_max;
    };
    // Selectors 3 and -1 fall back to x; they neither wrap round nor count from the end.
    const Case cases[] = {
        {0, Vec3{{2.0f, 1.0f, 1.0f}}}, {1, Vec3{{1.0f, 2.0f, 1.0f}}},  {2, Vec3{{1.0f, 1.0f, 2.0f}}},
        {3, Vec3{{2.0f, 1.0f, 1.0f}}}, {-1, Vec3{{2.0f, 1.0f, 1.0f}}},
    };
    for (const Case& c : cases) {
        const auto box = local_aabb(Cylinder{2.0f, 1.0f}, c.selector);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->max, c.cylinder_max) << "selector " << c.selector;
        EXPECT_EQ(box->min, -c.cylinder_max) << "selector " << c.selector;
    }
    // The capsule's caps add to its length, 2 + 1 = 3 along z, while the cylinder above stays at
    // 2.
    EXPECT_EQ(local_aabb(Capsule{2.0f, 1.0f}, 2)->max, (Vec3{{1.0f, 1.0f, 3.0f}}));
    EXPECT_EQ(local_aabb(Capsule{0.0f, 1.0f}, 1)->max, (Vec3{{1.0f, 1.0f, 1.0f}}));
    EXPECT_EQ(local_aabb(Ellipsoid{Vec3{{1.0f, 2.0f, 3.0f}}}, 0)->min, (Vec3{{-1.0f, -2.0f, -3.0f}}));
    EXPECT_FALSE(local_aabb(InfinitePlane{}, 0));
}

TEST(ColliderLocalBounds, ListsEveryColliderFromTheFirstIndex) {
    const Aabb3 hfield{Vec3{{-1.0f, 0.0f, -1.0f}}, Vec3{{1.0f, 0.5f, 1.0f}}};
    const Aabb3 hull{Vec3{{-3.0f, -3.0f, -3.0f}}, Vec3{{3.0f, 3.0f, 3.0f}}};
    const std::vector<Aabb3> hulls{hull};
    // The distance-field table can be absent here because no collider in the list refers to it.
    const StoredBounds stored{std::span<const Aabb3>(&hfield, 1), std::span<const Aabb3>(hulls), std::nullopt};
    const std::vector<ColliderShape> colliders{collider_shape::Cuboid{Vec3{{0.5f, 1.0f, 2.0f}}},
                                               collider_shape::InfinitePlane{}, collider_shape::HeightField{0},
                                               collider_shape::ConvexHull{0}};
    std::vector<ColliderLocalBound> out;
    // Starting at 10, the four colliders get indices 10 to 13, the plane using up 11. Selector 2
    // changes nothing, as the list has no capsule or cylinder.
    ASSERT_TRUE(list_collider_local_bounds(colliders, 10, 2, stored, out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].index, 10u);
    EXPECT_EQ(out[0].max, (Vec3{{0.5f, 1.0f, 2.0f}}));
    EXPECT_TRUE(out[1].unbounded);
    EXPECT_EQ(out[1].min, Vec3::zero());
    EXPECT_EQ(out[2].max, hfield.max);
    EXPECT_EQ(out[3].index, 13u);
    EXPECT_EQ(out[3].min, hull.min);
}

TEST(ColliderLocalBounds, BadParametersStopTheListingAndLeaveTheOutputAlone) {
    // The valid sphere comes first so that a record has been appended by the time the cuboid
    // fails. The cuboid's y half size of 0 doubles to a length of 0, hence the error for
    // length[1].
    const std::vector<ColliderShape> colliders{collider_shape::Sphere{1.0f},
                                               collider_shape::Cuboid{Vec3{{0.5f, 0.0f, 1.0f}}}};
    std::vector<ColliderLocalBound> out;
    // Empty tables are enough, since primitives do not read them.
    const auto result = list_collider_local_bounds(colliders, 0, 0, StoredBounds{}, out);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "length[1] > 0.0");
    EXPECT_TRUE(out.empty());
}

TEST(ColliderLocalBounds, MissingStoredBoundsAreABrokenModel) {
    std::vector<ColliderLocalBound> out;
    struct Case {
        ColliderShape shape;
        std::string message;
    };
    const std::vector<Aabb3> one(1);
    // Each table fails in its own way: the height-field table is empty, so even id 0 is out of
    // range; the hull table holds one box, so id 4 is past its end; the distance-field table is
    // absent, which gives the missing message instead of the invalid one.
    const StoredBounds stored{{}, std::span<const Aabb3>(one), std::nullopt};
    const Case cases[] = {
        {collider_shape::HeightField{0}, "invalid hfield id"},
        {collider_shape::ConvexHull{4}, "invalid convex hull id 4 in runtime convex hull index"},
        {collider_shape::Sdf{2}, "missing runtime SDF octree index for SDF shape 2"},
    };
    for (const Case& c : cases) {
        try {
            (void)list_collider_local_bounds(std::span<const ColliderShape>(&c.shape, 1), 0, 0, stored, out);
            // Without this a call that returned normally would let the case pass unnoticed.
            ADD_FAILURE() << "no stop for " << c.message;
        } catch (const velor_utils::FatalError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace phys_geom
