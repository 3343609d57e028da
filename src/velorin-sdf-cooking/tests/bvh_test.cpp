/*
 * Tests the triangle tree through its public queries: signed distance on closed and open meshes,
 * the shape of the tree after splitting, and the triangle against box overlap. Expected values
 * follow from simple geometry, mostly the unit cube from cube.hpp.
 */
#include "velorin_sdf_cooking/bvh.hpp"

#include <gtest/gtest.h>

#include "cube.hpp"

namespace velorin_sdf_cooking::bvh {
namespace {

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

// The cube has twelve triangles, more than one leaf holds, so queries on it pass through inner
// nodes as well.
SdfBuildBvh cube_bvh() {
    const auto mesh = testing::cube_mesh();
    std::vector<Triangle> triangles;
    for (const auto& t : *mesh.triangles) {
        auto corner = [&](uint32_t i) { return v(mesh.vertices[i][0], mesh.vertices[i][1], mesh.vertices[i][2]); };
        triangles.push_back({corner(t[0]), corner(t[1]), corner(t[2])});
    }
    return SdfBuildBvh(std::move(triangles));
}

TEST(SdfBvhTest, SignedDistanceToAClosedCube) {
    const SdfBuildBvh bvh = cube_bvh();
    struct Case {
        Vec3 point;
        float distance;
    };
    // Mostly the distance to the nearest face. For (2, 2, 1) the nearest point is the corner (1,
    // 1, 1), so the result is sqrt(1 + 1 + 0).
    const Case cases[] = {
        {v(0.5f, 0.5f, 0.5f), -0.5f}, {v(1.25f, 0.5f, 0.5f), 0.25f}, {v(0.5f, 0.5f, -0.25f), 0.25f},
        {v(0.9f, 0.5f, 0.5f), -0.1f}, {v(0.5f, 1.0f, 0.5f), 0.0f},   {v(2.0f, 2.0f, 1.0f), std::sqrt(2.0f)},
        {v(0.2f, 0.3f, 0.1f), -0.1f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(signed_distance_to_mesh(c.point, bvh), c.distance, 1e-6f)
            << c.point[0] << " " << c.point[1] << " " << c.point[2];
    }
    EXPECT_EQ(signed_distance_to_mesh(v(0.5f, 0.5f, 1.0f + 5e-8f), bvh), 0.0f);
}

TEST(SdfBvhTest, OpenMeshSignFollowsTheParityRay) {
    // One tilted triangle (plane z = -0.25 + y / 4 near the origin): the ray
    // (d.z > 0) from just below it crosses it, from above it does not; a point
    // outside the root box is positive without a ray.
    const SdfBuildBvh bvh({{v(-1, -1, -0.5f), v(3, -1, -0.5f), v(-1, 3, 0.5f)}});
    // At y = 0 the plane is at z = -0.25, and the box spans z from -0.5 to 0.5. The point is thus
    // inside the box and below the plane, and its single crossing is odd.
    EXPECT_LT(signed_distance_to_mesh(v(0, 0, -0.45f), bvh), 0.0f);
    EXPECT_GT(signed_distance_to_mesh(v(0, 0, -0.05f), bvh), 0.0f);
    EXPECT_GT(signed_distance_to_mesh(v(0, 0, -0.6f), bvh), 0.0f);
}

TEST(SdfBvhTest, LeavesHoldAtMostEightTriangles) {
    auto strip = [](size_t count) {
        std::vector<Triangle> triangles;
        for (size_t i = 0; i < count; ++i) {
            const float x = float(i);
            triangles.push_back({v(x, 0, 0), v(x + 0.5f, 0, 0), v(x, 0.5f, 0.5f)});
        }
        return triangles;
    };
    const SdfBuildBvh eight(strip(8));
    ASSERT_EQ(eight.nodes().size(), 1u);
    EXPECT_EQ(eight.node_triangles(0).size(), 8u);

    const SdfBuildBvh nine(strip(9));
    ASSERT_EQ(nine.nodes().size(), 3u);
    ASSERT_TRUE(nine.nodes()[0].children.has_value());
    const auto [left, right] = *nine.nodes()[0].children;
    // 9 / 2 rounds down, so the left half gets triangles 0 to 3 and the right half 4 to 8.
    EXPECT_EQ(nine.node_triangles(left).size(), 4u);
    EXPECT_EQ(nine.node_triangles(right).size(), 5u);
    EXPECT_EQ(nine.node_triangles(left).back(), 3u);  // sorted along x, the longest axis

    // Equal extents split along x.
    std::vector<Triangle> cube_like;
    // Even i give five triangles at x = 0 and odd i four at x = 1, while 5i mod 9 spreads y over 0
    // to 1 in mixed order. The left half takes four, so a split along x leaves it with x = 0 only.
    for (int i = 0; i < 9; ++i) {
        const float x = i % 2 ? 1.0f : 0.0f;
        const float y = float((i * 5) % 9) / 8.0f;
        cube_like.push_back({v(x, y, 0), v(x, y, 1), v(x, 1 - y, 0.5f)});
    }
    const SdfBuildBvh square(cube_like);
    const auto [l, r] = *square.nodes()[0].children;
    for (uint32_t t : square.node_triangles(l)) EXPECT_EQ(square.triangles()[t].a[0], 0.0f);
    (void)r;
}

TEST(TriangleAabbOverlapTest, TouchingCountsAndSeparationDoesNot) {
    const Aabb3 box{v(0, 0, 0), v(1, 1, 1)};
    struct Case {
        const char* label;
        Triangle triangle;
        bool overlaps;
    };
    // In the edge axis case the triangle's x and y ranges both overlap the box, but x + y is 2.1
    // at every corner while the box reaches only 2, so a cross product of edge and z axis
    // separates them.
    const Case cases[] = {
        {"inside", {v(0.2f, 0.2f, 0.5f), v(0.8f, 0.2f, 0.5f), v(0.2f, 0.8f, 0.5f)}, true},
        {"touches a corner", {v(1, 1, 1), v(2, 1, 1), v(1, 2, 1)}, true},
        {"beyond x", {v(1.1f, 0, 0), v(2, 0, 0), v(1.1f, 1, 1)}, false},
        {"plane misses the corner", {v(1.1f, 1, 1), v(1, 1.1f, 1), v(1, 1, 1.1f)}, false},
        {"edge axis separates", {v(0.5f, 1.6f, 0.5f), v(1.6f, 0.5f, 0.5f), v(1.6f, 0.5f, 0.6f)}, false},
        {"collinear inside", {v(0.1f, 0.1f, 0.1f), v(0.5f, 0.5f, 0.5f), v(0.9f, 0.9f, 0.9f)}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(triangle_aabb_overlaps(c.triangle, box), c.overlaps) << c.label;
}

}  // namespace
}  // namespace velorin_sdf_cooking::bvh
