// The uniform-grid pair finder: sizing, cell ranges, pairs once per overlap.

#include "velorin_broadphase/grid.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace velorin_broadphase {
namespace {

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

WorldBox box(float x0, float y0, float x1, float y1) { return {v(x0, y0, 0), v(x1, y1, 0.1f)}; }

std::vector<uint32_t> all(size_t n) {
    std::vector<uint32_t> items(n);
    std::iota(items.begin(), items.end(), 0u);
    return items;
}

// A 5 × 5 lattice of unit boxes spread over [0, side] in x and [0, height] in y.
std::vector<std::optional<WorldBox>> lattice(float side, float height) {
    std::vector<std::optional<WorldBox>> boxes;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const float x = (side - 1.0f) * static_cast<float>(i) / 4.0f;
            const float y = (height - 0.2f) * static_cast<float>(j) / 4.0f;
            boxes.push_back(box(x, y, x + 1.0f, y + 0.2f));
        }
    }
    return boxes;
}

TEST(GridPairs, SizesTheGridFromTheItemCountAndTheExtents) {
    struct Case {
        const char* name;
        float side, height;
        uint64_t u_count, v_count;
        float cell_u, cell_v;
    };
    const Case cases[] = {
        {"25 boxes on a 10 x 10 square", 10.0f, 10.0f, 2, 2, 5.0f, 5.0f},
        {"25 boxes on 4 x 1", 4.0f, 1.0f, 4, 2, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const auto boxes = lattice(c.side, c.height);
        GridInfo grid;
        std::vector<ColliderPair> pairs;
        grid_pairs(boxes, all(boxes.size()), {}, grid, pairs);
        EXPECT_EQ(grid.axis, 2u) << c.name;
        EXPECT_EQ(grid.u_count, c.u_count) << c.name;
        EXPECT_EQ(grid.v_count, c.v_count) << c.name;
        EXPECT_FLOAT_EQ(grid.cell_size[0], c.cell_u) << c.name;
        EXPECT_FLOAT_EQ(grid.cell_size[1], c.cell_v) << c.name;
    }
}

TEST(GridPairs, APairSharingFourCellsComesOutOnce) {
    // Item 2 spans the grid's corners so that the grid is [0, 4] squared, 2 × 2 cells of 2.
    const std::vector<std::optional<WorldBox>> boxes = {box(1, 1, 3, 3), box(1.5f, 1.5f, 2.5f, 2.5f), box(0, 0, 4, 4)};
    GridInfo grid;
    std::vector<ColliderPair> pairs;
    grid_pairs(boxes, all(3), {}, grid, pairs);
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 1}, {0, 2}, {1, 2}}));
}

TEST(GridPairs, AbsentAndInfiniteBoxesTakeNoPartAndDoNotSizeTheGrid) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::optional<WorldBox>> boxes = {
        box(0, 0, 1, 1), WorldBox{v(-inf, -inf, -inf), v(inf, inf, inf)}, std::nullopt, box(0.5f, 0.5f, 2, 2)};
    GridInfo grid;
    std::vector<ColliderPair> pairs;
    grid_pairs(boxes, all(4), {}, grid, pairs);
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 3}}));
    EXPECT_FLOAT_EQ(grid.origin[0], 0.0f);
    EXPECT_FLOAT_EQ(grid.extent_end[0], 2.0f);

    const std::vector<std::optional<WorldBox>> none = {std::nullopt};
    pairs.clear();
    grid_pairs(none, all(1), {}, grid, pairs);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(grid.u_count, 0u);
}

TEST(GridPairs, TwoSetsPairOnlyAcrossTheSets) {
    const std::vector<std::optional<WorldBox>> boxes = {box(0, 0, 1, 1), box(0, 0, 1, 1), box(0.5f, 0.5f, 1, 1)};
    const std::vector<uint32_t> first = {0, 1};
    const std::vector<uint32_t> second = {2};
    GridInfo grid;
    std::vector<ColliderPair> pairs;
    grid_pairs(boxes, first, second, grid, pairs);
    EXPECT_TRUE(grid.two_sets);
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 2}, {1, 2}}));
}

TEST(GridPairs, CellRangesClampToTheGrid) {
    GridInfo grid;
    grid.axis = 2;
    grid.cell_size[0] = grid.cell_size[1] = 1.0f;
    grid.u_count = grid.v_count = 3;
    const CellRange r = grid.cell_range(box(-5, 0.5f, 10, 1.0f));
    EXPECT_EQ(r.u_low, 0u);
    EXPECT_EQ(r.u_high, 2u);
    EXPECT_EQ(r.v_low, 0u);
    EXPECT_EQ(r.v_high, 0u);
}

}  // namespace
}  // namespace velorin_broadphase

namespace velorin_broadphase {
namespace {

// Boxes at the ends of the float range: the grid's extent and cell indices
// stay within what a count holds, and the overlapping pair is still found.
TEST(GridPairs, FarOffBoxesStillPairWhereTheyOverlap) {
    constexpr float kFar = std::numeric_limits<float>::max();
    const std::vector<std::optional<WorldBox>> boxes = {
        box(-kFar, 0, -kFar / 2, 1), box(-kFar, 0.5f, -kFar / 2, 2), box(1e25f, 0, 1e25f + 1e19f, 1),
        box(kFar / 2, 0, kFar, 1e-3f)};
    GridInfo grid;
    std::vector<ColliderPair> pairs;
    grid_pairs(boxes, all(boxes.size()), {}, grid, pairs);
    EXPECT_LE(grid.u_count, boxes.size());
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 1}}));
}

}  // namespace
}  // namespace velorin_broadphase
