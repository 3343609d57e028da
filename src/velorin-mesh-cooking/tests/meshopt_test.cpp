/*
 * Checks the triangle target and then the simplifier itself on flat grids, where the right area is
 * known exactly.
 */
#include "velorin_mesh_cooking/toolkit/meshopt.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velorin_mesh_cooking::toolkit::meshopt::meshopt_impl {
namespace {

using canonical_mesh::CanonicalMesh;

// A flat n × n grid of quads, two triangles each.
CanonicalMesh grid(uint32_t n, bool normals) {
    // Builds (n + 1)² vertices and 2n² triangles, row by row.
    CanonicalMesh mesh;
    mesh.name = "wheel";
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i) mesh.vertices.push_back({{float(i), float(j), 0.0f}});
    if (normals) mesh.normal = std::vector<canonical_mesh::Vec3f>(mesh.vertices.size(), {{0, 0, 1}});
    mesh.triangles.emplace();
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            // Corner a has b to its right, c one row on and d opposite. With n = 2 and i = j = 1
            // they are 4, 5, 7 and 8.
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            mesh.triangles->push_back({{a, b, d}});
            mesh.triangles->push_back({{a, d, c}});
        }
    }
    mesh.bounds = {{{0, 0, 0}}, {{float(n), float(n), 0}}};
    return mesh;
}

// The result is an index count, so it must be a multiple of 3. A single triangle rounds down to
// none, and 20 triangles ask for 3, which is 9 indices.
TEST(SimplifyTest, TargetsFifteenPercentInWholeTriangles) {
    EXPECT_EQ(target_index_count(3000), 450u);  // 1,000 triangles ask for 150
    EXPECT_EQ(target_index_count(3), 0u);
    EXPECT_EQ(target_index_count(60), 9u);
}

TEST(SimplifyTest, FlatGridShrinksAndKeepsItsAttributes) {
    // The input has 441 vertices and 800 triangles. If vertices are dropped, normals and indices
    // must follow, so both are checked against the new vertex count.
    const CanonicalMesh with = simplify(grid(20, true));
    EXPECT_EQ(with.name, "simplified:wheel");
    ASSERT_TRUE(with.triangles);
    EXPECT_LT(with.triangles->size(), 800u);
    EXPECT_GT(with.triangles->size(), 0u);
    ASSERT_TRUE(with.normal);
    EXPECT_EQ(with.normal->size(), with.vertices.size());
    for (const auto& t : *with.triangles)
        for (int k = 0; k < 3; ++k) EXPECT_LT(t[size_t(k)], with.vertices.size());
    // The flat grid keeps its area: simplification on a plane loses nothing.
    double area = 0.0;
    // With z at 0 the 2D cross product is enough. Taking abs per triangle makes overlaps add up
    // rather than cancel, so 20 × 20 = 400 also rules out folds.
    for (const auto& t : *with.triangles) {
        const auto& a = with.vertices[t[0]];
        const auto& b = with.vertices[t[1]];
        const auto& c = with.vertices[t[2]];
        area += 0.5 * std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
    }
    EXPECT_NEAR(area, 400.0, 1e-3);

    // Attributes absent from the input must stay absent in the output.
    const CanonicalMesh without = simplify(grid(4, false));
    EXPECT_FALSE(without.normal);
    EXPECT_FALSE(without.texcoord);
    EXPECT_FALSE(without.tangents);
}

}  // namespace
}  // namespace velorin_mesh_cooking::toolkit::meshopt::meshopt_impl
