// Our decomposition on solids with known convex pieces.
#include <gtest/gtest.h>

#include <cmath>

#include "shapes.hpp"
#include "velorin_coacd/inner.hpp"

namespace velorin_coacd {
namespace {

using korvane_scene_descriptor::coacd::CoACDConfig;
using korvane_scene_descriptor::mesh::MeshData;

// With max_convex_hull at -1 the number of parts has no limit, so the threshold decides how far a
// solid is cut.
CoACDConfig config_with(double threshold) {
    CoACDConfig config;
    config.threshold = threshold;
    config.max_convex_hull = -1;
    return config;
}

// Largest distance outside a part's hull, by its triangles' outward planes.
double outside_distance(const ConvexMeshPart& part, const std::array<double, 3>& p) {
    // The result is signed: negative inside, zero on the surface. Beyond an edge it is less than
    // the true distance: for the unit cube and the point (2, 2, 0.5) it gives 1, not 1.41. If no
    // triangle has a measurable area, this start value is returned.
    double worst = -1e300;
    for (const auto& t : part.triangles) {
        const auto& a = part.vertices[size_t(t[0])];
        const auto& b = part.vertices[size_t(t[1])];
        const auto& c = part.vertices[size_t(t[2])];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product points outwards only if the corners run counter-clockwise seen from
        // outside, so the result depends on the part's winding as well as its shape.
        double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle with almost no area has no usable direction, and dividing by its length could
        // give NaN or a wild value.
        if (len < 1e-12) continue;
        worst = std::max(worst, (n[0] * (p[0] - a[0]) + n[1] * (p[1] - a[1]) + n[2] * (p[2] - a[2])) / len);
    }
    return worst;
}

// In a convex part no vertex lies in front of any face. A corner of the tested triangle gives
// zero, and 1e-9 leaves room for rounding.
void expect_convex(const ConvexMeshPart& part, const std::string& label) {
    for (const auto& v : part.vertices) EXPECT_LE(outside_distance(part, v), 1e-9) << label;
}

double diagonal(const MeshData& mesh) {
    // The bounds start the wrong way round, so the first vertex sets both. The 4×1×1 box gives the
    // square root of 18, about 4.24.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const auto& v : mesh.vertices)
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], double(v[k])), hi[k] = std::max(hi[k], double(v[k]));
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

TEST(OurDecompositionTest, PartCountsOfKnownSolids) {
    struct Case {
        const char* label;
        MeshData mesh;
        size_t min_parts, max_parts;
    };
    // The lower limits are the fewest convex pieces that make up each solid: two for the L, three
    // for the U. The upper ones leave the search some freedom in where it cuts, while the convex
    // shapes must stay whole.
    const Case cases[] = {
        {"cube", testing::box(1, 1, 1), 1, 1},
        {"long box", testing::box(4, 1, 1), 1, 1},
        {"sphere", testing::sphere(2), 1, 1},
        {"L", testing::l_block(), 2, 3},
        {"U", testing::u_block(), 3, 5},
        // Open surfaces get their inside from the winding number: the same parts as closed.
        {"open box", testing::without_top(testing::box(1, 1, 1)), 1, 1},
        {"open long box", testing::without_top(testing::box(4, 1, 1)), 1, 1},
        {"open U", testing::without_top(testing::u_block()), 3, 5},
    };
    for (const Case& c : cases) {
        const double threshold = 0.05;
        auto parts = inner::decompose_convex(c.mesh, config_with(threshold));
        // Has to stop the test on failure, because the lines below read through the result.
        ASSERT_TRUE(parts) << c.label << ": " << error::display(parts.error());
        EXPECT_GE(parts->size(), c.min_parts) << c.label;
        EXPECT_LE(parts->size(), c.max_parts) << c.label;
        for (const auto& part : *parts) {
            expect_convex(part, c.label);
            EXPECT_GT(part.volume, 0.0) << c.label;
        }
        // Every input vertex lies in a part, or within threshold × diagonal of one.
        const double reach = threshold * diagonal(c.mesh);
        for (const auto& v : c.mesh.vertices) {
            // The smallest value over the parts counts, since one part near the vertex is enough.
            // For the U, 3×1×2 in size, the diagonal is about 3.74 and the reach about 0.19.
            double nearest = 1e300;
            for (const auto& part : *parts)
                nearest = std::min(nearest, outside_distance(part, {double(v[0]), double(v[1]), double(v[2])}));
            EXPECT_LE(nearest, reach) << c.label;
        }
    }
}

TEST(OurDecompositionTest, PartsTogetherHoldTheSolidsVolume) {
    // The U's unit cells: the parts' volumes add up to about five cells.
    auto parts = inner::decompose_convex(testing::u_block(), config_with(0.05));
    ASSERT_TRUE(parts);
    double volume = 0.0;
    for (const auto& part : *parts) volume += part.volume;
    // The hull of the whole U has volume 6, so the tolerance of 0.25 also catches a result that
    // fills the notch.
    EXPECT_NEAR(volume, 5.0, 0.25);
}

TEST(OurDecompositionTest, SameSeedSameParts) {
    CoACDConfig config = config_with(0.05);
    config.seed = 7;
    const auto first = inner::decompose_convex(testing::u_block(), config);
    const auto second = inner::decompose_convex(testing::u_block(), config);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), second->size());
    for (size_t p = 0; p < first->size(); ++p) {
        // Exact equality of the coordinates, with no tolerance; the parts must come in the same
        // order too.
        EXPECT_EQ((*first)[p].vertices, (*second)[p].vertices);
        EXPECT_EQ((*first)[p].triangles, (*second)[p].triangles);
    }
}

TEST(OurDecompositionTest, OptionsShapeTheParts) {
    CoACDConfig limited = config_with(0.05);
    // Fewer than the three pieces the U needs, so the limit has to win over the threshold.
    limited.max_convex_hull = 2;
    auto two = inner::decompose_convex(testing::u_block(), limited);
    ASSERT_TRUE(two);
    EXPECT_LE(two->size(), 2u);

    CoACDConfig boxes = config_with(0.05);
    boxes.apx_mode = korvane_scene_descriptor::coacd::CoACDApxMode::Box;
    auto box_parts = inner::decompose_convex(testing::l_block(), boxes);
    ASSERT_TRUE(box_parts);
    // A box has eight corners, whatever the number of vertices in the piece it encloses.
    for (const auto& part : *box_parts) EXPECT_EQ(part.vertices.size(), 8u);

    CoACDConfig decimated = config_with(0.05);
    decimated.decimate = true;
    // The sphere comes in with 642 vertices, so a hull of at most 16 must have been simplified.
    decimated.max_ch_vertex = 16;
    auto coarse = inner::decompose_convex(testing::sphere(3), decimated);
    ASSERT_TRUE(coarse);
    ASSERT_EQ(coarse->size(), 1u);
    EXPECT_LE((*coarse)[0].vertices.size(), 16u);

    // Merging joins neighbours whose union stays convex: the cut box is one part.
    CoACDConfig merged = config_with(0.05);
    merged.merge = true;
    auto l_merged = inner::decompose_convex(testing::l_block(), merged);
    ASSERT_TRUE(l_merged);
    // The union of the L's pieces is not convex, so merging must stop before a single part is
    // left.
    EXPECT_GE(l_merged->size(), 2u);

    CoACDConfig extruded = config_with(0.05);
    extruded.extrude = true;
    extruded.extrude_margin = 0.1;
    // Moving a 1×1 cut face outwards by 0.1 adds about 0.1 to its part, so the sum must rise above
    // the U's own five cells.
    auto grown = inner::decompose_convex(testing::u_block(), extruded);
    ASSERT_TRUE(grown);
    double volume = 0.0;
    for (const auto& part : *grown) volume += part.volume;
    EXPECT_GT(volume, 5.1);  // cut faces moved outwards overlap their neighbours
}

}  // namespace
}  // namespace velorin_coacd
