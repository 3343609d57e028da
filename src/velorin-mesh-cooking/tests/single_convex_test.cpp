/*
 * Checks the size gate, the hull builder with its box fallback, and the mesh transform on point
 * sets whose results can be worked out by hand. The builders return a variant of Hull, BoxFallback
 * or Error, so the alternative is asserted before std::get reads it. A CookingDiag passed along
 * collects what was reported; where one is shared by several calls, its counts cover all of them.
 * The mesh name "m" in the expected texts comes with the points from canonical_points.
 */
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velorin_mesh_cooking/toolkit/canonicalize.hpp"

namespace velorin_mesh_cooking::toolkit::single_convex {
namespace {

using diag::CookingDiag;
using diag::CookingDiagKind;
using testing::canonical_points;

// The bits of i choose the corner: 4 for x, 2 for y, 1 for z. For i = 5 the point is {size x, 0,
// size z}, and i = 0 is the origin, so the box spans from zero to size.
std::vector<Vec3f> box_points(const Vec3f& size) {
    std::vector<Vec3f> points;
    for (int i = 0; i < 8; ++i)
        points.push_back({i & 4 ? size[0] : 0.0f, i & 2 ? size[1] : 0.0f, i & 1 ? size[2] : 0.0f});
    return points;
}

// The two small cubes bracket the limit: a side of 0.01 passes and one of 0.004 fires. The 1 × 1 ×
// 0.0009 plate shows that one thin axis is enough, however wide the others are.
TEST(TinyOrDegenerateGateTest, FiresOnThinOrSmallBounds) {
    struct Case {
        Vec3f size;
        bool fires;
    };
    const Case cases[] = {
        {{0.01f, 0.01f, 0.01f}, false}, {{0.004f, 0.004f, 0.004f}, true}, {{1, 1, 0.0009f}, true}, {{1, 1, 1}, false}};
    for (const Case& c : cases) {
        // The last two cases both print 1 as their size on failure; the expected value in the
        // message tells them apart.
        EXPECT_EQ(tiny_or_degenerate(canonical_points(box_points(c.size)), std::nullopt), c.fires) << c.size[0];
    }
    // The bounds of these three points are a full unit cube, which does not fire above. The gate
    // therefore has to look beyond the box: three points enclose no volume.
    EXPECT_TRUE(tiny_or_degenerate(canonical_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}), std::nullopt));
    // The unit cube passes when the second argument is empty, so here the 0.0005 in that argument
    // alone makes the gate fire.
    EXPECT_TRUE(tiny_or_degenerate(canonical_points(box_points({1, 1, 1})), Vec3f{1, 1, 0.0005f}));
}

TEST(SingleConvexTest, HullsTheMeshAndFallsBackToItsBox) {
    CookingDiag diag;
    auto cube = build_single_convex_hull(canonical_points(box_points({1, 2, 3})), std::nullopt, diag);
    ASSERT_TRUE(std::holds_alternative<Hull>(cube));
    // The volume is 1 · 2 · 3 = 6, and the six faces split into two triangles each give the 12
    // below.
    EXPECT_NEAR(std::get<Hull>(cube).hull.volume, 6.0f, 1e-4f);
    EXPECT_EQ(std::get<Hull>(cube).hull.triangles.size(), 12u);

    // A flat square goes to a box 0.001 thick around its plane.
    auto flat =
        build_single_convex_hull(canonical_points({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}}), std::nullopt, diag);
    ASSERT_TRUE(std::holds_alternative<BoxFallback>(flat));
    const ConvexHullData& slab = std::get<BoxFallback>(flat).hull;
    EXPECT_FLOAT_EQ(slab.aabb_min[2], 2.0f - 0.0005f);
    EXPECT_FLOAT_EQ(slab.aabb_max[2], 2.0f + 0.0005f);
    // The cube above used the same diag, so a total of one also shows that a normal hull reports
    // no fallback.
    EXPECT_EQ(diag.count(CookingDiagKind::DegenerateBoundsAabbFallback), 1u);
    EXPECT_EQ(*diag.example(CookingDiagKind::DegenerateBoundsAabbFallback),
              "mesh \"m\" has degenerate bounds; using AABB convex hull fallback");

    // Calls the fallback directly: with an infinite x bound there is no finite box to build, so
    // even the last resort has to answer with an error.
    auto infinite = build_bound_fallback_hull(canonical_points({{0, 0, 0}, {INFINITY, 1, 1}}), {1, 1, 1}, diag);
    ASSERT_TRUE(std::holds_alternative<Error>(infinite));
    EXPECT_EQ(std::get<Error>(infinite).message, "mesh \"m\" has invalid bounds");
}

TEST(SingleConvexTest, VertexLimitIsOneMillion) {
    // The fixed seed makes every run use the same points.
    std::mt19937 random(7);
    // The filler points stay strictly inside the unit cube, so they raise the vertex count without
    // touching the hull, which keeps its 8 corners whatever values are drawn.
    std::uniform_real_distribution<float> inside(0.1f, 0.9f);
    std::vector<Vec3f> points = box_points({1, 1, 1});
    while (points.size() < kVertexLimit) points.push_back({inside(random), inside(random), inside(random)});
    CookingDiag diag;
    auto at_limit = build_single_convex_hull(canonical_points(points), std::nullopt, diag);
    ASSERT_TRUE(std::holds_alternative<Hull>(at_limit));
    EXPECT_EQ(std::get<Hull>(at_limit).hull.vertices.size(), 8u);

    // One more interior point changes nothing in the shape, so the switch to the box can only come
    // from the count. The limit itself is still accepted.
    points.push_back({0.5f, 0.5f, 0.5f});
    auto over = build_single_convex_hull(canonical_points(points), std::nullopt, diag);
    ASSERT_TRUE(std::holds_alternative<BoxFallback>(over));
    EXPECT_EQ(diag.count(CookingDiagKind::OversizedConvexInput), 1u);
}

// All 6000 points lie on the unit sphere. A complete triangulated hull would have 2 · 6000 − 4 =
// 11996 faces, which is more than the builder allows; it must then return what it has as a Hull,
// not a BoxFallback, and report it once.
TEST(SingleConvexTest, FaceCountLimitKeepsThePartialHull) {
    std::vector<Vec3f> sphere;
    const size_t n = 6000;
    for (size_t i = 0; i < n; ++i) {
        // Fibonacci sphere: every point is a hull vertex.
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / float(n);
        // The radius of the circle at height z. The half step in z keeps the first point at about
        // 0.99983 rather than 1, so r never becomes zero and no point sits on a pole.
        const float r = std::sqrt(1.0f - z * z);
        const float phi = float(i) * 2.39996323f;
        sphere.push_back({r * std::cos(phi), r * std::sin(phi), z});
    }
    CookingDiag diag;
    auto result = build_single_convex_hull(canonical_points(sphere), std::nullopt, diag);
    ASSERT_TRUE(std::holds_alternative<Hull>(result));
    EXPECT_EQ(diag.count(CookingDiagKind::FaceCountLimitKeptPartial), 1u);
    EXPECT_EQ(*diag.example(CookingDiagKind::FaceCountLimitKeptPartial),
              "single convex for mesh \"m\" reached face-count limit; keeping the partial hull");
}

TEST(SingleConvexTest, TransformedMeshIsCanonicalAgain) {
    auto canonical = canonicalize::canonicalize_mesh({testing::cube().vertices, "c", testing::cube().triangles});
    ASSERT_TRUE(canonical.has_value());
    auto scaled = transformed_mesh(canonical->mesh, {2, 0, 0, 0, 1, 0, 0, 0, 1});
    ASSERT_TRUE(scaled.has_value());
    // Only x is doubled, so the bounds have to be computed again from the moved vertices; the name
    // is carried over unchanged.
    EXPECT_EQ(scaled->bounds.max, (Vec3f{2, 1, 1}));
    EXPECT_EQ(scaled->name, "c");
    // Normals go through the inverse transpose and are renormalised.
    canonical_mesh::CanonicalMesh with_normals = canonical->mesh;
    const float half = std::sqrt(0.5f);
    // One made-up normal per vertex replaces whatever the cube had, so the expected result is the
    // same for all of them.
    with_normals.normal = std::vector<Vec3f>(with_normals.vertices.size(), Vec3f{half, half, 0});
    auto stretched = transformed_mesh(with_normals, {2, 0, 0, 0, 1, 0, 0, 0, 1});
    ASSERT_TRUE(stretched.has_value());
    const Vec3f normal = stretched->normal->front();
    // The inverse transpose halves x: (0.7071, 0.7071, 0) becomes (0.3536, 0.7071, 0), and
    // dividing by its length 0.7906 gives (0.4472, 0.8944, 0). Applying the matrix itself would
    // swap the two values.
    EXPECT_NEAR(normal[0], 1.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(normal[1], 2.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_EQ(normal[2], 0.0f);

    // The zero y row makes the determinant zero, so no inverse transpose exists and the transform
    // has to fail.
    auto singular = transformed_mesh(canonical->mesh, {1, 0, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_FALSE(singular.has_value());
    EXPECT_EQ(singular.error(), korvane_scene_descriptor::tools::affine_trans::kSingular);
}

}  // namespace
}  // namespace velorin_mesh_cooking::toolkit::single_convex
