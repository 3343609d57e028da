// One box three ways: the closed-form cuboid, its runtime hull and a distance
// field sampled from its exact distance must answer random rays alike.

#include <gtest/gtest.h>

#include <random>

#include "phys_raycast/primitive_raycast.hpp"
#include "test_shapes.hpp"

namespace phys_collision {
namespace {

using phys_raycast::Ray;

TEST(ShapeAgreement, CuboidHullAndDistanceFieldAnswerRandomRaysAlike) {
    const Vec3 half{{1.0f, 0.75f, 0.5f}};
    const phys_geom::Cuboid cuboid{half};
    const ConvexHull hull = testing::box_hull(half);
    // Half extents on grid lines (cell 0.125) keep the sampled field exact near the faces.
    const Aabb3 root{Vec3{{-2, -2, -2}}, Vec3{{2, 2, 2}}};
    const SdfShape field = SdfShape::create(
        testing::sampled_field(root, 5, [&](const Vec3& p) { return testing::box_distance(half, p); }));

    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::normal_distribution<float> gauss;
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        // Aim at a face point away from the edges, from a random point outside.
        const size_t axis = static_cast<size_t>(i % 3);
        const float side = (i / 3) % 2 == 0 ? 1.0f : -1.0f;
        Vec3 target{};
        for (size_t k = 0; k < 3; ++k) target[k] = 0.8f * half[k] * unit(random);
        target[axis] = side * half[axis];
        Vec3 origin{{gauss(random), gauss(random), gauss(random)}};
        origin = (1.9f / korvane_math::norm(origin)) * origin;
        if (side * origin[axis] <= half[axis] + 0.05f)
            origin[axis] = side * (half[axis] + 0.3f + 0.5f * std::fabs(unit(random)));
        Vec3 direction = target - origin;
        direction = (1.0f / korvane_math::norm(direction)) * direction;
        const Ray ray{origin, direction};

        const auto exact = phys_raycast::raycast(cuboid, ray, true, 100.0f);
        const auto by_hull = hull.raycast(ray, true, 100.0f);
        const auto by_field = field.raycast(ray, true, 100.0f);
        ASSERT_TRUE(exact) << "ray " << i;
        ASSERT_TRUE(by_hull) << "ray " << i;
        EXPECT_NEAR(by_hull->distance, exact->distance, 1e-5f) << "ray " << i;
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(by_hull->normal[k], exact->normal[k], 1e-5f) << "ray " << i;

        // Sphere tracing along a face at a grazing angle needs more than its
        // bounded number of steps; those rays may give up, by design.
        const float slant = std::fabs(korvane_math::dot(exact->normal, direction));
        if (slant < 0.25f) continue;
        ASSERT_TRUE(by_field) << "ray " << i;
        // The march stops within 1e-4 of the surface, measured along the normal.
        EXPECT_NEAR(by_field->distance, exact->distance, 1.1e-4f / slant) << "ray " << i;
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(by_field->normal[k], exact->normal[k], 1e-3f) << "ray " << i;
        ++compared;
    }
    EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace phys_collision
