/*
 * Runs canonicalize_mesh on small hand-made inputs and checks the mesh, the stats or the error
 * text that comes back. Inputs with triangles go through welding, removal of degenerate triangles
 * and removal of unused vertices; an input without triangles is turned into a convex hull. The
 * last test feeds a canonical mesh on to transformed_triangle_points and checks the order of its
 * transforms.
 */
#include "velorin_mesh_cooking/toolkit/canonicalize.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace velorin_mesh_cooking::toolkit::canonicalize {
namespace {

using testing::Triangle;
using testing::Vec3f;
using Vec2f = korvane_scene_descriptor::Vector<float, 2>;

// A cube with four vertices per face, each carrying its face normal.
CanonicalizeInput face_cube(bool with_normals) {
    CanonicalizeInput input;
    input.name = "cube";
    std::vector<Triangle> triangles;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {0.0f, 1.0f}) {
            // Read before the face's vertices are pushed, so face f (0 to 5) owns indices 4f to 4f
            // + 3 and shares none with its neighbours.
            const uint32_t first = uint32_t(input.vertices.size());
            for (int k = 0; k < 4; ++k) {
                Vec3f v{};
                v[axis] = side;
                // The two bits of k walk the face's corners: 0 is (0,0), 1 is (1,0), 2 is (0,1), 3
                // is (1,1). The two triangles below therefore meet on the diagonal from first to
                // first + 3.
                v[(axis + 1) % 3] = float(k & 1);
                v[(axis + 2) % 3] = float(k >> 1);
                input.vertices.push_back(v);
                Vec3f n{};
                n[axis] = side == 0.0f ? -1.0f : 1.0f;
                if (with_normals) {
                    // Created on the first push only, so without normals the attribute stays
                    // absent rather than present and empty.
                    if (!input.normal) input.normal.emplace();
                    input.normal->push_back(n);
                }
            }
            triangles.push_back({first, first + 1, first + 3});
            triangles.push_back({first, first + 3, first + 2});
        }
    }
    input.triangles = std::move(triangles);
    return input;
}

// Each cube corner belongs to three faces. With normals its three copies differ and all 24
// vertices stay; without them the copies are bit-identical and weld to 8, while the 12 triangles
// survive.
TEST(CanonicalizeTest, WeldsOnBitIdenticalKeys) {
    auto with_normals = canonicalize_mesh(face_cube(true));
    ASSERT_TRUE(with_normals.has_value());
    EXPECT_EQ(with_normals->mesh.vertices.size(), 24u);
    auto without = canonicalize_mesh(face_cube(false));
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(without->mesh.vertices.size(), 8u);
    EXPECT_EQ(without->mesh.triangles->size(), 12u);
    EXPECT_EQ(without->stats.input_vertices, 24u);
    EXPECT_EQ(without->stats.output_vertices, 8u);

    // -0.0 and 0.0 are different keys.
    CanonicalizeInput signed_zero{
        {{0, 0, 0}, {-0.0f, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "z", std::vector<Triangle>{{0, 2, 3}, {1, 2, 3}}};
    // A float comparison would treat the first two positions as equal and leave 3 vertices. Both
    // are used by a triangle, so neither can vanish as unused.
    EXPECT_EQ(canonicalize_mesh(signed_zero)->mesh.vertices.size(), 4u);
}

TEST(CanonicalizeTest, DropsDegenerateTrianglesAndUnusedVertices) {
    // Vertices 0 and 1 weld, which collapses the first triangle to {0, 0, 1}. The other two are
    // renumbered from {0, 2, 3} and {1, 2, 4} to {0, 1, 2} and {0, 1, 3}. The bounds must come
    // from the remaining vertices, or their maximum would be 9.
    CanonicalizeInput input{{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {9, 9, 9}},
                            "m",
                            std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}, {1, 2, 4}}};
    auto result = canonicalize_mesh(input);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stats.removed_degenerate_triangles, 1u);
    EXPECT_EQ(result->mesh.vertices.size(), 4u);  // the unused far vertex is gone
    EXPECT_EQ(result->mesh.bounds.max, (Vec3f{1, 1, 0}));
    EXPECT_EQ(*result->mesh.triangles, (std::vector<Triangle>{{0, 1, 2}, {0, 1, 3}}));
}

TEST(CanonicalizeTest, RejectsBrokenInputWithItsText) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* label;
        CanonicalizeInput input;
        const char* message;
    };
    // Some inputs are broken in two ways and so pin the order of the checks: short normals are
    // reported before short texcoords, and missing vertices before the indices that point at them.
    // The non-finite count spans attributes: one NaN position plus one infinite normal component
    // gives 2.
    Case cases[] = {
        {"normals short",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
          "m",
          std::vector<Triangle>{{0, 1, 2}},
          std::vector<Vec2f>(1),
          std::vector<Vec3f>(2)},
         "mesh \"m\" has inconsistent normal length: 2, expected 3"},
        {"texcoords short",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "m", std::vector<Triangle>{{0, 1, 2}}, std::vector<Vec2f>(1)},
         "mesh \"m\" has inconsistent texcoord length: 1, expected 3"},
        {"no vertices", {{}, "m", std::vector<Triangle>{{0, 1, 2}}}, "mesh \"m\" has no vertices"},
        {"non-finite",
         {{{0, 0, nan}, {1, 0, 0}, {0, 1, 0}},
          "m",
          std::vector<Triangle>{{0, 1, 2}},
          std::nullopt,
          std::vector<Vec3f>{{0, 0, 1}, {0, inf, 1}, {0, 0, 1}}},
         "mesh \"m\" contains 2 non-finite vertex attribute values"},
        {"index out of range",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "m", std::vector<Triangle>{{0, 1, 2}, {0, 5, 2}}},
         "mesh \"m\" triangle 1 index 5 is out of range for 3 vertices"},
        {"all degenerate",
         {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, "m", std::vector<Triangle>{{0, 1, 2}}},
         "mesh \"m\" became empty after removing degenerate triangles"},
        {"coplanar cloud",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, "m"},
         "mesh \"m\" point cloud could not be converted to a convex hull: convex hull output is unusable: "
         "VolumeTooSmall"},
    };
    for (Case& c : cases) {
        // The input is moved out, so a case can run only once; label and message stay valid for
        // the checks.
        auto result = canonicalize_mesh(std::move(c.input));
        ASSERT_FALSE(result.has_value()) << c.label;
        EXPECT_EQ(result.error().display(), c.message) << c.label;
    }
}

TEST(CanonicalizeTest, PointCloudBecomesItsHull) {
    CanonicalizeInput corners;
    corners.name = "cloud";
    // The masks yield 0 or 4, 0 or 2, and 0 or 1, so the points are the corners of a 4 × 2 × 1
    // box; i = 5 gives (4, 0, 1). Its hull keeps all 8 corners and has two triangles per side.
    for (int i = 0; i < 8; ++i) corners.vertices.push_back({float(i & 4), float(i & 2), float(i & 1)});
    // Supplied to show that normals of the cloud are not carried over to the hull.
    corners.normal = std::vector<Vec3f>(8, Vec3f{0, 0, 1});
    auto result = canonicalize_mesh(corners);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->mesh.vertices.size(), 8u);
    EXPECT_EQ(result->mesh.triangles->size(), 12u);
    EXPECT_FALSE(result->mesh.normal.has_value());
    EXPECT_EQ(result->stats.input_triangles, 0u);
}

TEST(CanonicalMeshTest, TriangleCornersGoThroughTheAffineTransformThenThePose) {
    // Corner (1,0,0) scales to (2,0,0), shifts to (2,0,1), turns to (0,2,1) and moves to (10,2,1).
    // Applying the pose first would end at (20,1,1) instead. The quaternion is written x, y, z, w.
    auto result = canonicalize_mesh({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "t", std::vector<Triangle>{{0, 1, 2}}});
    ASSERT_TRUE(result.has_value());
    std::vector<Vec3f> points;
    const float half = std::sqrt(0.5f);
    // Scale x by 2, shift by (0, 0, 1), then turn 90 degrees about z and move by (10, 0, 0).
    result->mesh.transformed_triangle_points({2, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1}, {0, 0, half, half}, {10, 0, 0},
                                             points);
    ASSERT_EQ(points.size(), 3u);
    const Vec3f expected[3] = {{10, 2, 1}, {9, 0, 1}, {10, 0, 2}};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(points[i][k], expected[i][k], 1e-6f) << i << " " << k;
    }
}

}  // namespace
}  // namespace velorin_mesh_cooking::toolkit::canonicalize
