/*
 * Exercises signed distance fields, negative inside and positive outside, at three levels:
 * sampling a field, the shape queries built on it, and the bracket and finish steps of ray
 * casting. Octree fields come either from hand-written corner values, whose interpolation can be
 * done on paper, or from a distance function sampled on a uniform grid. SdfShape takes such a
 * field over and answers distance, containment, volume and ray queries from it. The closed-form
 * fields are checked last against a table, through their common base class. Expected failures are
 * compared by error value or text, so the kind of refusal is part of what is pinned down.
 */
#include "phys_collision/sdf/sdf_shape.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "phys_collision/sdf/analytic_fields.hpp"
#include "test_shapes.hpp"

namespace phys_collision {
namespace {

using phys_raycast::Ray;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

const Aabb3 kUnitCube{v(0, 0, 0), v(1, 1, 1)};

// Builds a depth 0 octree whose single leaf, code 0 at level 0, fills the whole root. The result
// of build is dereferenced unchecked, so the corners must be finite; refusals are tested by
// calling build directly.
SdfOctreeField single_leaf(const CornerValues& corners, const Aabb3& root = kUnitCube) {
    return *SdfOctreeField::build(root, 0, {{corners, morton_octree::MortonKey{0, 0}}}, root);
}

// Corner values x − 0.5: −0.5 at corners 0 to 3, 0.5 at corners 4 to 7.
const CornerValues kSlab{-0.5f, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

TEST(SdfOctreeField, TrilinearValueAndGradient) {
    const SdfOctreeField field = single_leaf(kSlab);
    // The points share x = 0.75, where the interpolation gives 0.25 * -0.5 + 0.75 * 0.5 = 0.25
    // whatever y and z are. Two of them lie on faces of the root, which therefore belong to the
    // domain.
    for (const Vec3& p : {v(0.75f, 0.1f, 0.9f), v(0.75f, 0.5f, 0.0f), v(0.75f, 1.0f, 1.0f)}) {
        const auto s = field.sample(p);
        ASSERT_TRUE(s);
        EXPECT_FLOAT_EQ(s->value, 0.25f);
        EXPECT_NEAR(s->gradient[0], 1.0f, 1e-6f);
        // Exact comparison works here because corners that differ only in y or z hold equal
        // values, so those differences are exactly zero.
        EXPECT_EQ(s->gradient[1], 0.0f);
        EXPECT_EQ(s->gradient[2], 0.0f);
        EXPECT_FLOAT_EQ(*field.signed_distance(p), 0.25f);
    }
    const auto beyond = field.sample(v(1.5f, 0.5f, 0.5f));
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), SdfFieldError::OutsideDomain);
    // A NaN coordinate is reported as being outside the domain; the closed-form cuboid field below
    // answers InvalidInput instead.
    const auto not_a_number = field.signed_distance(v(0.5f, std::nanf(""), 0.5f));
    ASSERT_FALSE(not_a_number);
    EXPECT_EQ(not_a_number.error(), SdfFieldError::OutsideDomain);
    const SdfOctreeField flat = single_leaf(CornerValues{1, 1, 1, 1, 1, 1, 1, 1});
    // Equal corners give a zero gradient, and a lone leaf has no neighbour to take a difference
    // from. The whole sample is then refused, although the value 1 itself is well defined.
    EXPECT_EQ(flat.sample(v(0.5f, 0.5f, 0.5f)).error(), SdfFieldError::DegenerateGradient);
}

TEST(SdfOctreeField, GradientFallsBackToFiniteDifferencesAcrossLeaves) {
    // Depth 1: the gradient inside each leaf of a sampled sphere field is
    // usable directly; a leaf whose corners are equal but whose neighbours
    // differ needs differences that reach into them.
    const Aabb3 root{v(-1, -1, -1), v(1, 1, 1)};
    std::vector<morton_octree::MortonLeaf<CornerValues>> leaves;
    // The leaves go in by ascending octant at level 1, so together they cover the root from code 0
    // without a gap, as build requires.
    for (uint64_t octant = 0; octant < 8; ++octant)
        leaves.push_back({CornerValues{2, 2, 2, 2, 2, 2, 2, 2}, {octant, 1}});
    // Octant 4 (+x half, lower y and z) rises along x beyond its lower face.
    leaves[4].data = CornerValues{2, 2, 2, 2, 3, 3, 3, 3};
    const SdfOctreeField field = *SdfOctreeField::build(root, 1, leaves, root);
    const auto s = field.sample(v(-0.0001f, -0.5f, -0.5f));  // in octant 0, flat, beside octant 4
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->value, 2.0f);
    // The sample lies 0.0001 short of the face x = 0, so a positive x slope can only come from a
    // difference that reaches into octant 4, where values climb from 2 to 3.
    EXPECT_GT(s->gradient[0], 0.0f);
}

TEST(SdfOctreeField, BuildRefusesBadLeavesWithTheirTexts) {
    CornerValues broken = kSlab;
    broken[3] = std::numeric_limits<float>::infinity();
    const auto non_finite = SdfOctreeField::build(kUnitCube, 0, {{broken, {0, 0}}}, kUnitCube);
    ASSERT_FALSE(non_finite);
    EXPECT_EQ(non_finite.error().display(), "SDF leaf contains non-finite corner value");
    // The only leaf has code 1 at level 1, so the cell with code 0 is uncovered and the range
    // check names both the start it found and the one it expected.
    const auto gap = SdfOctreeField::build(kUnitCube, 1, {{kSlab, {1, 1}}}, kUnitCube);
    ASSERT_FALSE(gap);
    EXPECT_EQ(gap.error().display(), "invalid SDF octree field: first Morton leaf range starts at 1, expected 0");
}

TEST(SdfShape, DistanceContainmentVolumeAndExpansion) {
    const SdfShape shape = SdfShape::create(single_leaf(kSlab));
    EXPECT_FLOAT_EQ(*shape.signed_distance_to_point(v(0.25f, 0.5f, 0.5f)), -0.25f);
    // Outside the root the field has no value, and the distance to the box stands in: 3 along x
    // and 4 along z give 5.
    EXPECT_FLOAT_EQ(*shape.signed_distance_to_point(v(4.0f, 0.5f, 5.0f)), 5.0f);  // to the root box
    EXPECT_EQ(shape.contains_point_with_threshold(v(0.25f, 0.5f, 0.5f), 0.01f), PointContainment::Inside);
    EXPECT_EQ(shape.contains_point_with_threshold(v(0.505f, 0.5f, 0.5f), 0.01f), PointContainment::OnSurface);
    // This point is 0.505 from the zero surface at x = 0.5 but only 0.005 outside the root box.
    // The box distance decides, so it counts as on the surface.
    EXPECT_EQ(shape.contains_point_with_threshold(v(1.005f, 0.5f, 0.5f), 0.01f), PointContainment::OnSurface);
    EXPECT_EQ(shape.contains_point_with_threshold(v(3.0f, 0.5f, 0.5f), 0.01f), PointContainment::Outside);
    // The volume is that of the root box, not of the solid half where the field is negative, which
    // would be 0.5.
    EXPECT_EQ(shape.compute_volume(), 1.0f);
    // The square root of 3 is the distance from the origin to the far corner (1, 1, 1).
    EXPECT_FLOAT_EQ(shape.max_radius_and_max_angular_expansion().max_radius, std::sqrt(3.0f));

    SdfOctreeField inverted = single_leaf(kSlab);
    // The root is swapped along x after build has accepted the field. Its signed extents multiply
    // to -1, yet the volume must come out as 0, not negative.
    inverted.octree.root = Aabb3{v(1, 0, 0), v(0, 1, 1)};
    EXPECT_EQ(SdfShape::create(std::move(inverted)).compute_volume(), 0.0f);
}

TEST(SdfShape, RayCasts) {
    const SdfShape shape = SdfShape::create(single_leaf(kSlab));
    struct Case {
        const char* name;
        Ray ray;
        bool skip_inside;
        bool hit;
        float distance;
        Vec3 normal;
    };
    // The solid is the part with x below 0.5. A ray starting inside it hits at distance 0 with the
    // normal opposed to its direction, unless inside starts are skipped. The slanted ray needs 0.5
    // / 0.6 = 0.8333 to go from x = 1 to 0.5, and is then at y = 0.333, still within the box.
    const Case cases[] = {
        {"from +x outside the box", {v(3, 0.5f, 0.5f), v(-1, 0, 0)}, false, true, 2.5f, v(1, 0, 0)},
        {"inside the box, outside the shape", {v(0.9f, 0.2f, 0.7f), v(-1, 0, 0)}, false, true, 0.4f, v(1, 0, 0)},
        {"inside the shape", {v(0.2f, 0.5f, 0.5f), v(0, 1, 0)}, false, true, 0.0f, v(0, -1, 0)},
        {"inside the shape skipped", {v(0.2f, 0.5f, 0.5f), v(0, 1, 0)}, true, false, 0, {}},
        {"away from the surface", {v(0.9f, 0.5f, 0.5f), v(1, 0, 0)}, false, false, 0, {}},
        {"missing the box", {v(3, 2, 0.5f), v(-1, 0, 0)}, false, false, 0, {}},
        {"slanted", {v(1, 1, 0.5f), v(-0.6f, -0.8f, 0)}, false, true, 0.8333333f, v(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = shape.raycast(c.ray, c.skip_inside, 100.0f);
        ASSERT_EQ(hit.has_value(), c.hit);
        // Rows that expect a miss carry placeholder distances and normals, which must not be
        // compared.
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, c.distance, 2e-4f);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(hit->normal[k], c.normal[k], 1e-5f);
    }
    // The surface is 2.5 away, so a limit of 2 rules the hit out.
    EXPECT_FALSE(shape.raycast(Ray{v(3, 0.5f, 0.5f), v(-1, 0, 0)}, false, 2.0f));
}

TEST(SdfShape, ThinWallsAreCaughtByTheLookAhead) {
    // A wall 0.02 thick at x = 0.5 whose field overstates the distance, so
    // that the march steps right over it; the look-back sample lands inside
    // the wall and the bracket behind it is bisected.
    const Aabb3 root{v(0, 0, 0), v(1, 1, 1)};
    // Depth 5 gives cells of 1/32, which puts a grid plane exactly on x = 0.5, so interpolation
    // keeps the wall with its faces at 0.49 and 0.51. At the start the field reads 1.37 * 0.39 =
    // 0.534, and a step that long would end at x = 0.634, past the wall.
    const SdfOctreeField field =
        testing::sampled_field(root, 5, [](const Vec3& p) { return 1.37f * (std::fabs(p[0] - 0.5f) - 0.01f); });
    const SdfShape shape = SdfShape::create(field);
    const auto hit = shape.raycast(Ray{v(0.1f, 0.3f, 0.6f), v(1, 0, 0)}, false, 100.0f);
    ASSERT_TRUE(hit);
    // A hit on either face of the wall is accepted, with 0.0001 to spare on each side.
    EXPECT_GE(0.1f + hit->distance, 0.4899f);
    EXPECT_LE(0.1f + hit->distance, 0.5101f);
}

TEST(SdfShape, SlantedRaysIntoTheBoxHitWhereTheHullIsHit) {
    // A unit cube standing on z = 0 in the root box its cooking gives (10 %
    // margin). Where a ray enters that box the clipped point can round to just
    // outside it; such rays (x0 = -0.55, -0.6, -1 from z = 2) found no value
    // there and missed.
    const Aabb3 root{v(-0.6f, -0.6f, -0.1f), v(0.6f, 0.6f, 1.1f)};
    const Vec3 half = v(0.5f, 0.5f, 0.5f);
    const Vec3 centre = v(0, 0, 0.5f);
    const SdfShape shape = SdfShape::create(
        testing::sampled_field(root, 4, [&](const Vec3& p) { return testing::box_distance(half, p - centre); }));
    std::vector<Vec3> corners;
    for (int i = 0; i < 8; ++i) corners.push_back(v((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 1 : 0));
    const ConvexHull hull = testing::hull_of_points(corners);
    int hits = 0;
    for (float height : {2.0f, 3.0f}) {
        for (int i = 0; i <= 100; ++i) {
            const float x0 = -1.5f + 0.01f * static_cast<float>(i);
            const Vec3 origin = v(x0, 0, height);
            // The rays aim at the centre of the top face, so the expected normal is +z. They enter
            // the root box through its top at z = 1.1; from height 2 and x0 = -1.5 that happens at
            // x = -0.15.
            const Vec3 to_top = v(0, 0, 1) - origin;
            const Ray ray{origin, (1.0f / korvane_math::norm(to_top)) * to_top};
            SCOPED_TRACE(::testing::Message() << "from (" << x0 << ", 0, " << height << ")");
            const auto expected = hull.raycast(ray, false, 100.0f);
            ASSERT_TRUE(expected);
            const auto hit = shape.raycast(ray, false, 100.0f);
            if (!hit) {
                // A miss is recorded without ending the test, so one run lists each failing
                // origin.
                ADD_FAILURE() << "no hit";
                continue;
            }
            EXPECT_NEAR(hit->distance, expected->distance, 1e-3f);
            EXPECT_NEAR(hit->normal[2], 1.0f, 1e-3f);
            ++hits;
        }
    }
    EXPECT_EQ(hits, 2 * 101);
}

TEST(SdfRaySteps, BisectionNarrowsToTheSurfaceAndFinishNeedsAGradient) {
    const SdfOctreeField field = single_leaf(kSlab);
    const Ray ray{v(0, 0.5f, 0.5f), v(1, 0, 0)};
    // The values passed with the two ends are the field's own there: 0.1 - 0.5 = -0.4 and 0.9 -
    // 0.5 = 0.4.
    const auto root = bisect_bracket(field, ray, 0.1f, -0.4f, 0.9f, 0.4f);
    ASSERT_TRUE(root);
    EXPECT_NEAR(root->t, 0.5f, 1e-4f);
    // The end values differ in sign, but the ray starts at x = 5 and moves away, so no sample
    // between them exists and no root is returned.
    EXPECT_FALSE(bisect_bracket(field, Ray{v(5, 0.5f, 0.5f), v(1, 0, 0)}, 0.0f, 1.0f, 1.0f, -1.0f));
    EXPECT_TRUE(finish_raycast(field, ray, 0.5f));
    const SdfOctreeField flat = single_leaf(CornerValues{1, 1, 1, 1, 1, 1, 1, 1});
    // The point is inside the domain, but the flat field refuses to sample there, leaving no
    // normal to build a hit from.
    EXPECT_FALSE(finish_raycast(flat, ray, 0.5f));
}

TEST(AnalyticFields, ValuesGradientsAndTheirDegenerateAnswers) {
    const Aabb3 bounds{v(-5, -5, -5), v(5, 5, 5)};
    const AnalyticSphereField sphere(bounds, bounds, 1.0f);
    const AnalyticCapsuleField capsule(bounds, bounds, 1.0f, 0.5f);
    const AnalyticCuboidField cuboid(bounds, bounds, v(1, 2, 3));
    const AnalyticCuboidField cube(bounds, bounds, v(1, 1, 1));
    const AnalyticCylinderField cylinder(bounds, bounds, 1.0f, 0.5f);
    const AnalyticCylinderField disc(bounds, bounds, 0.5f, 1.0f);
    struct Case {
        const char* name;
        const SdfField* field;
        Vec3 point;
        float value;
        Vec3 gradient;
    };
    // Capsule and cylinder stand along y with half height 1 and radius 0.5. Beyond the rim, (3.5,
    // 5, 0) is 3 past the side and 4 past the cap, giving 5 and the gradient (0.6, 0.8, 0). Where
    // faces are equally near, the lower axis wins for cuboids and the side wins over the cap for
    // cylinders.
    const Case cases[] = {
        {"sphere outside", &sphere, v(0, 3, 0), 2.0f, v(0, 1, 0)},
        {"capsule beside", &capsule, v(2, 0.5f, 0), 1.5f, v(1, 0, 0)},
        {"capsule above", &capsule, v(0, 3, 0), 1.5f, v(0, 1, 0)},
        {"capsule below", &capsule, v(0, -3, 0), 1.5f, v(0, -1, 0)},
        {"cuboid inside, y and z faces as near: y", &cuboid, v(0, 1.5f, 2.5f), -0.5f, v(0, 1, 0)},
        {"cuboid centre", &cuboid, v(0, 0, 0), -1.0f, v(1, 0, 0)},
        {"cube centre tie", &cube, v(0, 0, 0), -1.0f, v(1, 0, 0)},
        {"cuboid inside near y", &cuboid, v(0, -1.9f, 0), -0.1f, v(0, -1, 0)},
        {"cuboid beyond a corner", &cuboid, v(-2, 3, 3), std::sqrt(2.0f), v(-0.70710677f, 0.70710677f, 0)},
        {"cylinder side", &cylinder, v(0, 0.5f, -2), 1.5f, v(0, 0, -1)},
        {"cylinder below cap", &cylinder, v(0.1f, -3, 0), 2.0f, v(0, -1, 0)},
        {"cylinder beyond rim", &cylinder, v(3.5f, 5, 0), 5.0f, v(0.6f, 0.8f, 0)},
        {"cylinder inside, side and cap as near: the side", &cylinder, v(0.25f, 0.75f, 0), -0.25f, v(1, 0, 0)},
        {"flat cylinder's centre: the upper cap", &disc, v(0, 0, 0), -0.5f, v(0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = c.field->sample(c.point);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->value, c.value, 1e-6f);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(s->gradient[k], c.gradient[k], 1e-6f);
    }
    EXPECT_EQ(sphere.sample(v(0, 0, 0)).error(), SdfFieldError::DegenerateGradient);
    EXPECT_EQ(capsule.sample(v(0, 0.5f, 0)).error(), SdfFieldError::DegenerateGradient);
    // At this centre the side (0.5) is nearer than the caps (1), and on the axis the side has no
    // direction. The flat cylinder above answers at its centre because its caps are nearer.
    EXPECT_EQ(cylinder.sample(v(0, 0, 0)).error(), SdfFieldError::DegenerateGradient);
    for (const Vec3& beyond : {v(0, 6, 0), v(0, -6, 0)}) {
        const auto outside = sphere.sample(beyond);
        ASSERT_FALSE(outside);
        EXPECT_EQ(outside.error(), SdfFieldError::OutsideDomain);
    }
    EXPECT_EQ(cuboid.sample(v(std::numeric_limits<float>::infinity(), 0, 0)).error(), SdfFieldError::InvalidInput);
    // Finiteness is tested before the domain: y = 9 is also beyond the bounds, yet the answer is
    // InvalidInput.
    EXPECT_EQ(cuboid.sample(v(std::nanf(""), 9, 0)).error(), SdfFieldError::InvalidInput);
}

}  // namespace
}  // namespace phys_collision
