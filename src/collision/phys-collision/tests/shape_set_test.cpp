/*
 * Checks the typed sets that hold shapes under generational ids, and the container that keeps one
 * such set per shape type. Shapes are inserted, and later queries name them by the returned id.
 * Height fields and hulls go through the same calls, but some queries have no answer for a given
 * type and return empty. The last test copies a container and shows that the ids keep working in
 * the copy while later inserts into the original do not reach it.
 */
#include "phys_collision/shapes/container/shape_set.hpp"

#include <gtest/gtest.h>

#include "phys_collision/height_field/height_field.hpp"
#include "phys_collision/shapes/container/shape_container.hpp"
#include "test_shapes.hpp"

namespace phys_collision {
namespace {

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

TEST(ShapeSet, IdsAreGenerationalAndStaleIdsStop) {
    ShapeSet<HeightField> set;
    const ShapeId id = set.insert(*HeightField::new_basic(2, 2, {0, 0, 0, 0}, 1.0f, 1.0f));
    // The slot sits in the low 32 bits and the generation above it, so the first shape has slot 0
    // and generation 1. Adding 1 names a slot that was never filled, and adding 1 << 32 a
    // generation the slot has not reached; both must throw, not reach some shape.
    EXPECT_EQ(id, (uint64_t{1} << 32));
    EXPECT_EQ(set.compute_volume(id), 0.0f);
    EXPECT_THROW((void)set.compute_aabb(id + 1), velor_utils::FatalError);
    EXPECT_THROW((void)set.compute_aabb(id + (uint64_t{1} << 32)), velor_utils::FatalError);
    // Height fields give no containment answer, which differs from answering Outside.
    EXPECT_FALSE(set.contains_point_with_threshold(id, v(0, 0, 0), 0.1f));
    EXPECT_FALSE(set.signed_distance_to_point(id, v(0, 0, 0)));
}

TEST(ShapeSet, HeightFieldExpansionIgnoresNaNAndUsesTheGridWidth) {
    ShapeSet<HeightField> set;
    const ShapeId id =
        set.insert(*HeightField::new_basic(2, 3, {0.0f, 0.5f, std::nanf(""), 0.1f, 0.2f, 0.3f}, 1.0f, 1.0f));
    const RadiusAndExpansion expansion = set.max_radius_and_max_angular_expansion(id);
    // The radius is half the diagonal of a 2 by 2 square, and the expansion subtracts 0.5, the
    // highest finite sample. A NaN carried into either result would fail these comparisons.
    EXPECT_FLOAT_EQ(expansion.max_radius, 1.4142135f);
    EXPECT_FLOAT_EQ(expansion.max_angular_expansion, 1.4142135f - 0.5f);
    // A field taller than half its diagonal: the radius is its height, the expansion that less the width.
    const ShapeId tall = set.insert(*HeightField::new_basic(2, 3, {0.0f, 5.0f, 1.0f, 0.1f, 0.2f, 0.3f}, 1.0f, 1.0f));
    const RadiusAndExpansion high = set.max_radius_and_max_angular_expansion(tall);
    EXPECT_FLOAT_EQ(high.max_radius, 5.0f);
    EXPECT_FLOAT_EQ(high.max_angular_expansion, 3.0f);
}

TEST(ShapeSet, HullContainmentDecidesByTheFirstBundleWithinThreshold) {
    ShapeSet<ConvexHull> set;
    const ShapeId id = set.insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
    struct Case {
        Vec3 point;
        float threshold;
        PointContainment expected;
    };
    // The faces stand at 0.5, so x = 0.501 is 0.001 outside: on the surface for a threshold of
    // 0.01, outside for 0.0001. The exact ties use 0.25 and 0.75, which floats hold without
    // rounding, so they really test equality and show that the threshold itself is excluded.
    const Case cases[] = {
        {v(0.501f, 0, 0), 0.01f, PointContainment::OnSurface},
        {v(0.501f, 0, 0), 0.0001f, PointContainment::Outside},
        {v(0, 0, 0), 0.01f, PointContainment::Inside},
        {v(0, -0.4995f, 0.2f), 0.01f, PointContainment::OnSurface},
        {v(0, 0, 2), 0.01f, PointContainment::Outside},
        // Exactly the threshold away: outside beyond a face, inside short of every face.
        {v(0.75f, 0, 0), 0.25f, PointContainment::Outside},
        {v(0, 0, -0.75f), 0.25f, PointContainment::Outside},
        {v(0.25f, 0, 0), 0.25f, PointContainment::Inside},
        {v(-0.25f, 0, 0), 0.25f, PointContainment::Inside},
        {v(0, 0.25f, 0), 0.25f, PointContainment::Inside},
        {v(0, -0.25f, 0), 0.25f, PointContainment::Inside},
        {v(0, 0, 0.25f), 0.25f, PointContainment::Inside},
        {v(0, 0, -0.25f), 0.25f, PointContainment::Inside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.contains_point_with_threshold(id, c.point, c.threshold), c.expected)
            << c.point[0] << "," << c.point[1] << "," << c.point[2] << " at " << c.threshold;
    }
    // A double pyramid's six triangles leave two padding lanes in the second
    // bundle: they decide nothing, and no padding plane is the outermost face.
    const ShapeId pyramids = set.insert(testing::hull_of_points(
        {v(0, 0, 1), v(0, 0, -1), v(1, 0, 0), v(-0.5f, 0.8660254f, 0), v(-0.5f, -0.8660254f, 0)}));
    // Planes are packed four to a bundle, so six faces need two.
    ASSERT_EQ(set.get(pyramids).bounding_planes.size(), 2u);
    EXPECT_EQ(set.contains_point_with_threshold(pyramids, v(0, 0, 0), 0.01f), PointContainment::Inside);
    EXPECT_EQ(set.contains_point_with_threshold(pyramids, v(0, 0, 3), 0.01f), PointContainment::Outside);
    const Vec3 up = set.get(pyramids).outermost_face_normal(v(0, 0, 3));
    // The upper faces lean out with a normal z of 0.5 / sqrt(1.25), about 0.447, just above this
    // limit.
    EXPECT_GT(up[2], 0.4f);  // one of the upper faces, not a padding lane's zero normal
    EXPECT_FALSE(set.signed_distance_to_point(id, v(0, 0, 0)));
    const RadiusAndExpansion expansion = set.max_radius_and_max_angular_expansion(id);
    // Hulls report zero for both radius and expansion here, unlike the height fields above.
    EXPECT_EQ(expansion.max_radius, 0.0f);
    EXPECT_EQ(expansion.max_angular_expansion, 0.0f);
    EXPECT_FLOAT_EQ(set.compute_volume(id), 1.0f);
}

TEST(ShapeContainer, FindsSetsByTypeAndClonesEveryShape) {
    ShapeContainer container;
    // Reading a type that has had no insert yields null, while set_mut makes the set on first use.
    // Callers of the const lookup must therefore test the pointer.
    EXPECT_EQ(container.set<ConvexHull>(), nullptr);
    const ShapeId hull = container.set_mut<ConvexHull>().insert(testing::box_hull(v(1, 1, 1)));
    const ShapeId field =
        container.set_mut<HeightField>().insert(*HeightField::new_basic(2, 2, {0, 1, 2, 3}, 1.0f, 1.0f));
    // This counts sets, one per shape type, not shapes.
    EXPECT_EQ(container.set_count(), 2u);

    const ShapeContainer copy = container;
    // Inserting after the copy tells a deep copy from a shared one: were the set shared, its
    // length below would be 2.
    container.set_mut<ConvexHull>().insert(testing::box_hull(v(2, 2, 2)));
    ASSERT_NE(copy.set<ConvexHull>(), nullptr);
    EXPECT_EQ(copy.set<ConvexHull>()->len(), 1u);
    // The id was issued by the original container and still finds the same box in the copy, with
    // sides of 2 and so a volume of 8.
    EXPECT_FLOAT_EQ(copy.set<ConvexHull>()->compute_volume(hull), 8.0f);
    EXPECT_EQ(copy.set<HeightField>()->compute_aabb(field).max[1], 3.0f);
    EXPECT_EQ(copy.set<SdfShape>(), nullptr);
}

}  // namespace
}  // namespace phys_collision
