/*
 * Checks that grid coordinates, Morton keys and finest-grid boxes agree with one another, and that
 * refused input names its cause. Worked codes pin down the bit order, round trips through
 * key_from_grid_coord and grid_coord_from_key extend that to deeper levels, and the box and corner
 * checks scale a key up to the finest grid. Values are asserted present before they are
 * dereferenced, so a failed call ends its test instead of reading an empty result.
 */
#include "morton_octree/key.hpp"

#include <gtest/gtest.h>

namespace morton_octree {
namespace {

TEST(MortonKeys, CodesFromGridCoordinates) {
    struct Case {
        uint32_t x, y, z;
        uint8_t depth;
        uint64_t code;
    };
    // Each level contributes three bits, x highest, then y, then z. (2, 0, 0) at depth 2 sets x in
    // the upper triple, 0b100000 = 32, while (1, 1, 1) fills only the lower triple, 7. Depth 0 has
    // a single cell with code 0.
    const Case cases[] = {{1, 0, 0, 1, 4}, {0, 1, 0, 1, 2},  {0, 0, 1, 1, 1},
                          {1, 1, 1, 2, 7}, {2, 0, 0, 2, 32}, {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        const auto code = morton_code_from_grid(c.x, c.y, c.z, c.depth);
        ASSERT_TRUE(code);
        // The depth is widened to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(*code, c.code) << c.x << "," << c.y << "," << c.z << " depth " << int{c.depth};
    }
}

TEST(MortonKeys, DecodingInvertsEncodingAtEveryDepth) {
    for (uint8_t depth : {uint8_t{1}, uint8_t{5}, uint8_t{21}}) {
        // Largest coordinate on an axis: 1, 31 and 2097151 for the three depths. Depth 21 takes 63
        // bits, the most whole triples a uint64_t holds.
        const uint32_t top = (uint32_t{1} << depth) - 1;
        // Unequal axes, such as (31, 0, 15) at depth 5, expose a swap made in only one direction.
        const GridCoord coords[] = {{0, 0, 0}, {top, 0, top / 2}, {top, top, top}, {1, top / 3, 0}};
        for (const GridCoord& coord : coords) {
            const auto key = key_from_grid_coord(coord, depth, 21);
            ASSERT_TRUE(key);
            const auto back = grid_coord_from_key(key->prefix, key->depth, 21);
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, coord);
        }
    }
}

TEST(MortonKeys, BoxesAndCornersOnTheFinestGrid) {
    // Key (7, 2) is octant 0 then 7: cell (1, 1, 1) at depth 2, 2 finest cells wide at max depth 3.
    const auto box = grid_aabb(7, 2, 3);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, (GridCoord{2, 2, 2}));
    // The maximum is the far corner, 2 + 2 = 4, not the last cell inside, 3.
    EXPECT_EQ(box->max, (GridCoord{4, 4, 4}));
    const auto corners = leaf_corner_grid_coords(7, 2, 3);
    ASSERT_TRUE(corners);
    // Corner indices use the octant bit order: 1 moves along z, 4 along x, and 7 along all three
    // axes.
    EXPECT_EQ((*corners)[0], (GridCoord{2, 2, 2}));
    EXPECT_EQ((*corners)[1], (GridCoord{2, 2, 4}));
    EXPECT_EQ((*corners)[4], (GridCoord{4, 2, 2}));
    EXPECT_EQ((*corners)[7], (GridCoord{4, 4, 4}));
}

TEST(MortonKeys, ErrorsInCheckOrderWithTheirTexts) {
    struct Case {
        OctreeResult<GridCoord> result;
        std::string display;
    };
    // A prefix at depth d must be below 8^d, so 8 is the first one refused at depth 1.
    const Case cases[] = {
        {grid_coord_from_key(0, 0, 22), "Morton octree max depth 22 exceeds 21"},
        {grid_coord_from_key(0, 4, 3), "Morton key depth 4 exceeds max depth 3"},
        {grid_coord_from_key(8, 1, 3), "Morton prefix 0b1000 does not fit depth 1"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().display(), c.display);
    }
    // Coordinates at depth 2 run from 0 to 3, so only y = 5 is out of range, and the error carries
    // that coordinate as its prefix.
    const auto outside = morton_code_from_grid(1, 5, 2, 2);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), MortonOctreeError::prefix_exceeds_depth(5, 2));
    EXPECT_EQ(morton_code_from_grid(0, 0, 0, 22).error(), MortonOctreeError::max_depth_too_large(22));
    EXPECT_EQ(key_from_grid_coord({0, 0, 0}, 3, 2).error(), MortonOctreeError::depth_exceeds_max_depth(3, 2));
}

TEST(MortonOctreeErrorText, EveryVariantDisplaysItsFields) {
    const MortonKey key{5, 1};
    struct Case {
        MortonOctreeError error;
        std::string display;
    };
    const Case cases[] = {
        {MortonOctreeError::invalid_octant(9), "Morton child octant must be in 0..8, got 9"},
        {MortonOctreeError::degenerate_root_bound(), "Morton octree root bound is degenerate"},
        {MortonOctreeError::empty_leaves(), "Morton octree must contain at least one leaf"},
        {MortonOctreeError::first_range_does_not_start_at_zero(1), "first Morton leaf range starts at 1, expected 0"},
        {MortonOctreeError::overlapping_ranges(4, 3), "Morton leaf ranges overlap: previous end 4, next start 3"},
        {MortonOctreeError::range_gap(3, 4), "Morton leaf ranges have a gap: previous end 3, next start 4"},
        {MortonOctreeError::last_range_does_not_cover_root(7, 8),
         "last Morton leaf range ends at 7, expected full domain end 8"},
        {MortonOctreeError::leaf_index_out_of_bounds(5, 3), "Morton leaf index 5 out of bounds for 3 leaves"},
        {MortonOctreeError::cannot_split_max_depth(key, 1),
         "cannot split Morton leaf MortonKey { prefix: 5, depth: 1 } because it is already at max depth 1"},
        {MortonOctreeError::leaf_key_not_found(key),
         "Morton leaf key MortonKey { prefix: 5, depth: 1 } is not a current leaf"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.display);
    // The debug form spells out variant and field names, where the display form is a sentence.
    EXPECT_EQ(MortonOctreeError::range_gap(3, 4).debug(), "RangeGap { previous_end: 3, next_start: 4 }");
}

}  // namespace
}  // namespace morton_octree
