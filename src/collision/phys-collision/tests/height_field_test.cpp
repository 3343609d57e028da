#include "phys_collision/height_field/height_field.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace phys_collision {
namespace {

using phys_raycast::Ray;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

TEST(HeightFieldBuild, RefusesBadGridsInCheckOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint64_t nrows, ncols;
        size_t heights;
        float cell_x, cell_z;
        HeightFieldConstructError expected;
    };
    const Case cases[] = {
        {1, 1, 1, 0.0f, 1.0f, HeightFieldConstructError::InvalidCellSize},
        {3, 3, 9, 1.0f, -1.0f, HeightFieldConstructError::InvalidCellSize},
        {3, 3, 9, nan, 1.0f, HeightFieldConstructError::InvalidCellSize},
        {3, 3, 9, 1.0f, nan, HeightFieldConstructError::InvalidCellSize},
        {3, 3, 9, inf, 1.0f, HeightFieldConstructError::InvalidCellSize},
        {1, 5, 5, 1.0f, 1.0f, HeightFieldConstructError::InvalidResolution},
        {3, 3, 8, 1.0f, 1.0f, HeightFieldConstructError::InvalidHeightsLength},
    };
    for (const Case& c : cases) {
        const auto field =
            HeightField::new_basic(c.nrows, c.ncols, std::vector<float>(c.heights, 0.0f), c.cell_x, c.cell_z);
        ASSERT_FALSE(field);
        EXPECT_EQ(field.error(), c.expected) << name(c.expected);
    }
}

// On a flat 4 × 4 grid every edge between two cells' triangles is smooth and
// the border's are not; a ridge raised along the middle column of samples
// makes the edges on it sharp (and those next to a gentle 2 degree fold stay
// smooth).
TEST(HeightFieldBuild, SmoothEdgesJoinTrianglesInNearlyOnePlane) {
    auto field = [](float ridge) {
        std::vector<float> heights(16, 0.0f);
        for (uint64_t row = 0; row < 4; ++row) heights[row * 4 + 2] = ridge;
        return *HeightField::new_basic(4, 4, std::move(heights), 1.0f, 1.0f);
    };
    const HeightField flat = field(0.0f);
    // first: a→b on the row below, b→c the diagonal, c→a on the column to the left.
    EXPECT_EQ(flat.block_smooth_edges(1, 1, 2, 2), std::make_pair(0b111u, 0b111u));
    EXPECT_EQ(flat.block_smooth_edges(0, 0, 1, 1), std::make_pair(0b010u, 0b111u));  // the corner cell
    EXPECT_EQ(flat.block_smooth_edges(2, 2, 3, 3), std::make_pair(0b111u, 0b001u));
    EXPECT_EQ(flat.block_smooth_edges(0, 0, 2, 2), std::make_pair(0b010u, 0b111u));  // a 2 × 2 block at the corner

    const HeightField sharp = field(0.5f);
    // Cell (1, 1) rises in one plane to the ridge at its right: it folds at
    // its left edge (first's c→a) and at the ridge (second's b→c) only.
    EXPECT_EQ(sharp.block_smooth_edges(1, 1, 2, 2), std::make_pair(0b011u, 0b101u));
    const HeightField gentle = field(std::tan(2.0f * 3.14159265f / 180.0f));
    EXPECT_EQ(gentle.block_smooth_edges(1, 1, 2, 2), std::make_pair(0b111u, 0b111u));
}

TEST(HeightFieldBuild, OneCellGivesTwoTrianglesFacingUpAndItsBox) {
    const auto field = HeightField::new_basic(2, 2, {0.0f, 1.0f, 2.0f, std::nanf("")}, 1.0f, 1.0f);
    ASSERT_TRUE(field);
    ASSERT_EQ(field->cell_bounds.size(), 1u);
    EXPECT_EQ(field->cell_bounds[0].min, 0.0f);
    EXPECT_EQ(field->cell_bounds[0].max, 2.0f);
    const Aabb3 box = field->compute_aabb();
    EXPECT_EQ(box.min, v(-0.5f, 0.0f, -0.5f));
    EXPECT_EQ(box.max, v(0.5f, 2.0f, 0.5f));
    const auto triangles = field->get_triangles(0, 0);
    ASSERT_TRUE(triangles);
    for (const Triangle& t : {triangles->first, triangles->second}) {
        EXPECT_GT(korvane_math::cross(t[2] - t[0], t[1] - t[0])[1], 0.0f);
    }
    EXPECT_EQ(triangles->first[1], v(0.5f, 1.0f, -0.5f));
    EXPECT_EQ(triangles->second[0], v(-0.5f, 2.0f, 0.5f));
    EXPECT_FALSE(field->get_triangles(1, 0));
    EXPECT_FALSE(field->get_triangles(0, 1));
}

TEST(HeightFieldRaycast, KnownAnswers) {
    const auto flat = *HeightField::new_basic(4, 5, std::vector<float>(20, 0.0f), 1.0f, 0.5f);
    const auto single = *HeightField::new_basic(2, 2, {0, 0, 0, 0}, 1.0f, 1.0f);
    // One cell, a valley along its diagonal: heights -(x + z) and x + z.
    const auto valley = *HeightField::new_basic(2, 2, {1, 0, 0, 1}, 1.0f, 1.0f);
    // One cell, only its first corner raised: its lowest corner is not its first.
    const auto corner = *HeightField::new_basic(2, 2, {1, 0, 0, 0}, 1.0f, 1.0f);
    const float third = 0.57735027f;
    struct Case {
        const char* name;
        const HeightField* field;
        Ray ray;
        bool skip_inside;
        float max_distance;
        bool hit;
        float distance;
        Vec3 normal;
    };
    const Case cases[] = {
        {"down onto flat", &flat, {v(0.3f, 10, 0.2f), v(0, -1, 0)}, false, 100.0f, true, 10.0f, v(0, 1, 0)},
        {"up onto flat", &flat, {v(0.3f, -10, 0.2f), v(0, 1, 0)}, false, 100.0f, true, 10.0f, v(0, -1, 0)},
        {"down beyond max distance", &flat, {v(0.3f, 10, 0.2f), v(0, -1, 0)}, false, 9.0f, false, 0, {}},
        {"beside the grid", &flat, {v(5, 10, 0), v(0, -1, 0)}, false, 100.0f, false, 0, {}},
        {"slanted across cells", &flat, {v(-2, 1, -0.6f), v(0.6f, -0.8f, 0)}, false, 100.0f, true, 1.25f, v(0, 1, 0)},
        {"along the cell diagonal",
         &single,
         {v(0.3f, 0.5f, -0.3f), v(-0.40824828f, -0.81649655f, 0.40824828f)},
         false,
         100.0f,
         true,
         0.61237246f,
         v(0, 1, 0)},
        {"origin on the surface", &flat, {v(0.3f, 0, 0.2f), v(0, -1, 0)}, false, 100.0f, true, 0.0f, v(0, 1, 0)},
        {"origin on the surface skipped", &flat, {v(0.3f, 0, 0.2f), v(0, -1, 0)}, true, 100.0f, false, 0, {}},
        // From under the raised side along the diagonal: out through the near
        // triangle at x = z = 0.25, in again through the far one, which the
        // cell tests first.
        {"nearest of a cell's two triangles",
         &valley,
         {v(0.45f, 0.5f, 0.45f), v(-0.70710678f, 0, -0.70710678f)},
         false,
         100.0f,
         true,
         0.28284271f,
         v(third, -third, third)},
        {"level below the cell's first corner",
         &corner,
         {v(1, 0.1f, -0.4f), v(-1, 0, 0)},
         false,
         100.0f,
         true,
         0.7f,
         v(third, third, third)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = c.field->raycast(c.ray, c.skip_inside, c.max_distance);
        ASSERT_EQ(hit.has_value(), c.hit);
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(hit->normal[k], c.normal[k], 1e-5f);
    }
    // A hit within the tolerance of the origin is reported at distance 0 exactly.
    const auto touching = flat.raycast(Ray{v(0.3f, 5e-7f, 0.2f), v(0, -1, 0)}, false, 100.0f);
    ASSERT_TRUE(touching.has_value());
    EXPECT_EQ(touching->distance, 0.0f);
}

TEST(HeightFieldRaycast, HitsAgreeWithTheNearestTriangleOfEveryCell) {
    // A rough field: the walk must report the nearest of all triangle hits.
    std::vector<float> heights(8 * 6);
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = 0.3f * std::sin(1.7f * static_cast<float>(i));
    const auto field = *HeightField::new_basic(6, 8, heights, 0.5f, 0.4f);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        const Vec3 origin{{-2.0f + 4.0f * next(), 1.0f + next(), -1.2f + 2.4f * next()}};
        Vec3 direction{{next() - 0.5f, -next(), next() - 0.5f}};
        direction = (1.0f / korvane_math::norm(direction)) * direction;
        const Ray ray{origin, direction};
        std::optional<float> nearest;
        for (uint64_t r = 0; r + 1 < field.nrows; ++r) {
            for (uint64_t c = 0; c + 1 < field.ncols; ++c) {
                const auto triangles = field.get_triangles(c, r);
                for (const Triangle& t : {triangles->first, triangles->second}) {
                    // Plain ray-triangle intersection.
                    const Vec3 e1 = t[1] - t[0], e2 = t[2] - t[0];
                    const Vec3 p = korvane_math::cross(direction, e2);
                    const float det = korvane_math::dot(e1, p);
                    if (std::fabs(det) < 1e-9f) continue;
                    const Vec3 s = origin - t[0];
                    const float u = korvane_math::dot(s, p) / det;
                    const Vec3 q = korvane_math::cross(s, e1);
                    const float w = korvane_math::dot(direction, q) / det;
                    const float d = korvane_math::dot(e2, q) / det;
                    if (u >= 0 && w >= 0 && u + w <= 1 && d > 0 && (!nearest || d < *nearest)) nearest = d;
                }
            }
        }
        const auto hit = field.raycast(ray, true, 100.0f);
        ASSERT_EQ(hit.has_value(), nearest.has_value()) << "ray " << i;
        if (hit) {
            ++hits;
            EXPECT_NEAR(hit->distance, *nearest, 1e-4f) << "ray " << i;
            EXPECT_LT(korvane_math::dot(hit->normal, direction), 0.0f);
        }
    }
    EXPECT_GT(hits, 100);
}

}  // namespace
}  // namespace phys_collision
