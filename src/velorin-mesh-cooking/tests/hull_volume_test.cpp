// Cooked hull volumes against the exact hull volume of the same points,
// found by brute force: every triple of points with all points on one side
// is a hull face, and the faces' tetrahedra about an inner point sum to the
// volume.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "velorin_mesh_cooking/pipeline/pipeline.hpp"

namespace velorin_mesh_cooking::pipeline {
namespace {

using Vec3f = korvane_scene_descriptor::Vec3;

// Tries every triple against the points, so 60 points mean 34,220 triples; keep inputs small.
// Points must be in general position: four coplanar points on a face would let overlapping triples
// pass and count that area twice.
double brute_force_hull_volume(const std::vector<Vec3f>& points) {
    const size_t n = points.size();
    // The mean of the points lies inside their hull, so the tetrahedra from it to the faces fill
    // the hull without overlapping.
    double centre[3] = {0, 0, 0};
    for (const Vec3f& p : points) {
        for (int k = 0; k < 3; ++k) centre[k] += p[k] / double(n);
    }
    // Widens to double before subtracting, so float rounding does not blur the side test.
    auto at = [&](size_t i, int k) { return double(points[i][k]); };
    double volume = 0.0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            for (size_t l = j + 1; l < n; ++l) {
                const double u[3] = {at(j, 0) - at(i, 0), at(j, 1) - at(i, 1), at(j, 2) - at(i, 2)};
                const double w[3] = {at(l, 0) - at(i, 0), at(l, 1) - at(i, 1), at(l, 2) - at(i, 2)};
                const double normal[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                          u[0] * w[1] - u[1] * w[0]};
                const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                bool above = false;
                bool below = false;
                // The scan stops once points are found on both sides. Here d is the distance from
                // the plane times the normal's length, so scaling the limit by length makes it a
                // distance of 1e-9. The triple's own points give about zero and must count for
                // neither side.
                for (size_t m = 0; m < n && !(above && below); ++m) {
                    const double d = normal[0] * (at(m, 0) - at(i, 0)) + normal[1] * (at(m, 1) - at(i, 1)) +
                                     normal[2] * (at(m, 2) - at(i, 2));
                    above = above || d > 1e-9 * length;
                    below = below || d < -1e-9 * length;
                }
                if (above && below) continue;
                double x[3], y[3], z[3];
                for (int k = 0; k < 3; ++k) {
                    x[k] = at(i, k) - centre[k];
                    y[k] = at(j, k) - centre[k];
                    z[k] = at(l, k) - centre[k];
                }
                // A sixth of the triple product is the tetrahedron's volume. Its sign depends on
                // the index order, which says nothing about facing, hence fabs.
                volume += std::fabs(x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
                                    x[2] * (y[0] * z[1] - y[1] * z[0])) /
                          6.0;
            }
        }
    }
    return volume;
}

TEST(HullVolumeTest, PointCloudHullHasTheExactVolume) {
    // The fixed seed repeats the same clouds from run to run with a given standard library.
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> radius(0.3f, 1.0f);
    for (int cloud = 0; cloud < 3; ++cloud) {
        korvane_scene_descriptor::mesh::MeshData points;
        for (int i = 0; i < 60; ++i) {
            const float x = normal(random), y = normal(random), z = normal(random);
            // Dividing by the length leaves a random direction, and the radius puts the point 0.3
            // to 1 from the origin. The axis factors then stretch the cloud, so the hull is not
            // close to a ball.
            const float scale = radius(random) / std::sqrt(x * x + y * y + z * z);
            points.vertices.push_back({x * scale * 0.5f, y * scale, z * scale * 2.0f});
        }
        MeshCookingBuilder builder;
        // The points have no triangles, so canonicalizing already replaces them by their hull
        // before the build cooks it.
        auto id = builder.canonicalize({AssetPath::File{"/cloud.obj"}, std::nullopt}, "cloud", "0", points);
        ASSERT_TRUE(id.has_value()) << id.error().display();
        ASSERT_TRUE(builder.register_source_mesh("cloud", *id, {}).has_value());
        CollisionGeometry geometry;
        geometry.shape = CollisionGeometry::Shape::Mesh;
        geometry.mesh = "cloud";
        geometry.collide_group = 1;
        auto cooked = std::move(builder).build(CookingScene{{geometry}, {}, {}}, {});
        ASSERT_TRUE(cooked.has_value());
        ASSERT_EQ(cooked->artifacts.convex_hulls.size(), 1u);
        const double exact = brute_force_hull_volume(points.vertices);
        // The tolerance is relative, one part in 100,000 of the exact volume.
        EXPECT_NEAR(cooked->artifacts.convex_hulls[0].volume, exact, 1e-5 * exact) << cloud;
    }
}

}  // namespace
}  // namespace velorin_mesh_cooking::pipeline
