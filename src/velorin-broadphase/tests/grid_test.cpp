// The uniform-grid pair finder: sizing, cell ranges, pairs once per overlap.

#include "velorin_broadphase/grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace velorin_broadphase {
namespace {

// Feeds small hand-made sets of boxes to grid_pairs and checks what comes back through its two
// output arguments: the grid's layout and the list of pairs. The helpers build the boxes and the
// item lists, which go in as one set (the second left empty) or as two that pair only across. The
// expected pairs are candidates that share a cell, so two boxes that are apart can still be
// listed. One test skips the pair finder and asks a hand-filled grid for a cell range.
Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

// The fixed z extent of 0.1 keeps z the narrowest axis while the whole set is wider than that in x
// and y, so the grid lies over x and y (axis 2).
WorldBox box(float x0, float y0, float x1, float y1) { return {v(x0, y0, 0), v(x1, y1, 0.1f)}; }

// Item i is box i, so the pairs that come out read directly as indices into the boxes.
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
            // Taking the box's own size off before spreading puts the last box's far edge on the
            // limit: for side 10 the last x is 9 and the box ends at 10. The expected cell sizes
            // rely on this exact extent.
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
    // 25 items ask for ⌈2.5⌉ = 3 cells. On the square, √3 ≈ 1.7 rounds up to 2 each way, giving
    // cells of 5. On 4 x 1, √(3 · 4) ≈ 3.5 gives 4 columns, and √(3 / 4) ≈ 0.9 gives one row,
    // raised to the minimum of two, hence 0.5.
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

// An nx × ny lattice of boxes of size (w, h, 0.1) at pitch (dx, dy) from the origin.
std::vector<std::optional<WorldBox>> spread(int nx, int ny, float dx, float dy, float w, float h) {
    std::vector<std::optional<WorldBox>> boxes;
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            const float x = dx * static_cast<float>(i);
            const float y = dy * static_cast<float>(j);
            boxes.push_back(WorldBox{v(x, y, 0), v(x + w, y + h, 0.1f)});
        }
    }
    return boxes;
}

// The dropped axis (the narrowest, ties to x then y), and the cell counts from
// ⌈n / 10⌉ cells shaped like the grid's rectangle, at least two along each axis.
TEST(GridPairs, LaysTheGridOverTheTwoWidestAxes) {
    struct Case {
        const char* name;
        std::vector<std::optional<WorldBox>> boxes;
        size_t first;  // items 0 … first − 1 form the first set, the rest the second
        uint64_t axis, u_count, v_count;
        float cell_u, cell_v;
        std::vector<ColliderPair> pairs;
    };
    // The expected counts fit square roots rounded up. For 100 boxes over 8 by 10, √(10 · 8 / 10)
    // ≈ 2.8 gives 3 columns and √(10 · 10 / 8) ≈ 3.5 gives 4 rows. In the last case 21 items ask
    // for 3 cells and √(3 · 10) ≈ 5.5 gives 6 columns; the second set's 20 alone would ask for 2
    // cells and give 5. Boxes at one point get an extent of 0.001, so the cells never have zero
    // size.
    const Case cases[] = {
        {"a cube's extents: x dropped, boxes meeting at a cell boundary do not pair",
         {WorldBox{v(0, 0, 0), v(0.5f, 0.5f, 0.5f)}, WorldBox{v(0.5f, 0.5f, 0.5f), v(1, 1, 1)}},
         2, 0, 2, 2, 0.5f, 0.5f, {}},
        {"y and z alike: y dropped",
         {WorldBox{v(0, 0, 0), v(1, 1, 1)}, WorldBox{v(1, 0, 0), v(2, 1, 1)}},
         2, 1, 2, 2, 1.0f, 0.5f, {}},
        {"boxes at one point: x dropped over the smallest extent, every pair once",
         {WorldBox{v(1, 1, 1), v(1, 1, 1)}, WorldBox{v(1, 1, 1), v(1, 1, 1)}, WorldBox{v(1, 1, 1), v(1, 1, 1)}},
         3, 0, 2, 2, 0.0005f, 0.0005f, {{0, 1}, {0, 2}, {1, 2}}},
        {"two boxes apart in one cell pair", {box(0, 0, 0.1f, 0.1f), box(0.3f, 0.3f, 0.4f, 0.4f), box(0, 0, 1, 1)},
         3, 2, 2, 2, 0.5f, 0.5f, {{0, 1}, {0, 2}, {1, 2}}},
        {"a hundred boxes over 8 by 10: ten cells, 3 columns, 4 rows", spread(10, 10, 0.7f, 0.9f, 1.7f, 1.9f),
         100, 2, 3, 4, 8.0f / 3.0f, 2.5f, {}},
        {"thirty boxes along a line: 10 columns", spread(30, 1, 1.0f, 0.0f, 1.0f, 1.0f), 30, 2, 10, 2, 3.0f, 0.5f,
         {}},
        {"one box and twenty in the second set: counted together", spread(21, 1, 0.45f, 0.0f, 1.0f, 1.0f), 1, 2, 6,
         2, 10.0f / 6.0f, 0.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both spans point into this vector, so it has to outlive the grid_pairs call.
        std::vector<uint32_t> items = all(c.boxes.size());
        const std::span<const uint32_t> first(items.data(), c.first);
        const std::span<const uint32_t> second(items.data() + c.first, items.size() - c.first);
        GridInfo grid;
        std::vector<ColliderPair> pairs;
        grid_pairs(c.boxes, first, second, grid, pairs);
        EXPECT_EQ(grid.axis, c.axis);
        EXPECT_EQ(grid.u_count, c.u_count);
        EXPECT_EQ(grid.v_count, c.v_count);
        EXPECT_FLOAT_EQ(grid.cell_size[0], c.cell_u);
        EXPECT_FLOAT_EQ(grid.cell_size[1], c.cell_v);
        // The larger cases leave their pair list empty as unchecked, not as an expectation of no
        // pairs.
        if (c.boxes.size() <= 3) {  // the pairs of the small cases
            // Sorting makes the order irrelevant, while a pair listed twice still fails the
            // comparison.
            std::sort(pairs.begin(), pairs.end());
            EXPECT_EQ(pairs, c.pairs);
        }
    }
}

// Items 0 and 1 both straddle x = 2 and y = 2, so each covers all four cells; listing a pair once
// per shared cell would give {0, 1} four times. The result is compared unsorted, so its order
// counts too.
TEST(GridPairs, APairSharingFourCellsComesOutOnce) {
    // Item 2 spans the grid's corners so that the grid is [0, 4] squared, 2 × 2 cells of 2.
    const std::vector<std::optional<WorldBox>> boxes = {box(1, 1, 3, 3), box(1.5f, 1.5f, 2.5f, 2.5f), box(0, 0, 4, 4)};
    GridInfo grid;
    std::vector<ColliderPair> pairs;
    grid_pairs(boxes, all(3), {}, grid, pairs);
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 1}, {0, 2}, {1, 2}}));
}

// The pair {0, 3} shows that skipped items do not shift the indices of those after them. The
// extent from 0 to 2 comes from items 0 and 3 alone; the infinite box would otherwise stretch it
// without limit.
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

    // With no usable box there is nothing to lay a grid over. The grid is reused from the call
    // above, so the zero count also shows that its old layout does not linger.
    const std::vector<std::optional<WorldBox>> none = {std::nullopt};
    pairs.clear();
    grid_pairs(none, all(1), {}, grid, pairs);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(grid.u_count, 0u);
}

TEST(GridPairs, TwoSetsPairOnlyAcrossTheSets) {
    // Items 0 and 1 are identical boxes and would pair within a single set; being in the same set
    // is all that keeps {0, 1} out.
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
    // In x, -5 and 10 fall outside the three cells and clamp to 0 and 2. In y, the upper bound 1.0
    // lies exactly on the edge between cells 0 and 1 and counts for the lower one, which is why
    // boxes that merely meet at a cell boundary share no cell.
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
    // The span from -kFar to kFar is itself too large for a float. Items 2 and 3 both start at y =
    // 0 and so share the lowest row; only separate columns keep them from pairing.
    const std::vector<std::optional<WorldBox>> boxes = {
        box(-kFar, 0, -kFar / 2, 1), box(-kFar, 0.5f, -kFar / 2, 2), box(1e25f, 0, 1e25f + 1e19f, 1),
        box(kFar / 2, 0, kFar, 1e-3f)};
    GridInfo grid;
    std::vector<ColliderPair> pairs;
    grid_pairs(boxes, all(boxes.size()), {}, grid, pairs);
    // A very wide, flat extent asks for a huge number of columns by its shape alone, so the count
    // has to stop at the number of items, here 4.
    EXPECT_LE(grid.u_count, boxes.size());
    EXPECT_EQ(pairs, (std::vector<ColliderPair>{{0, 1}}));
}

}  // namespace
}  // namespace velorin_broadphase
