/*
 * Exercises building an octree from leaves and the geometry that ties keys to a root box. Leaves
 * are accepted when their ranges on the finest grid, once sorted, cover the root exactly once;
 * otherwise an error names the first check that failed. The bounds test goes from key to box and
 * from point to code, including points on and just outside the root's faces.
 */
#include "morton_octree/octree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morton_octree {
namespace {

const Aabb3 kUnitRoot{Vec3{{0.0f, 0.0f, 0.0f}}, Vec3{{1.0f, 1.0f, 1.0f}}};

// The octant doubles as the leaf's data, so a test can see where each leaf ends up. Octants are
// not checked here, which lets callers pass duplicates or the invalid 8.
std::vector<MortonLeaf<int>> depth_one_leaves(std::initializer_list<uint64_t> octants) {
    std::vector<MortonLeaf<int>> leaves;
    for (uint64_t o : octants) leaves.push_back(MortonLeaf<int>{static_cast<int>(o), MortonKey{o, 1}});
    return leaves;
}

TEST(MortonOctreeFromLeaves, AcceptsPartitionsAndSortsThem) {
    // One root leaf covers the whole domain at whatever max depth, up to 8^21 = 2^63 finest cells.
    for (uint8_t max_depth : {uint8_t{0}, uint8_t{7}, uint8_t{21}}) {
        EXPECT_TRUE(MortonOctree<int>::from_leaves(kUnitRoot, max_depth, {MortonLeaf<int>{0, MortonKey{0, 0}}}));
    }
    const auto octree = MortonOctree<int>::from_leaves(kUnitRoot, 1, depth_one_leaves({7, 3, 0, 5, 1, 2, 6, 4}));
    ASSERT_TRUE(octree);
    // Data equal to the index shows that leaves were sorted by key and kept their payloads.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(octree->leaves[i].data, i);
    // Mixed depths: octant 0 split one level further.
    std::vector<MortonLeaf<int>> mixed = depth_one_leaves({1, 2, 3, 4, 5, 6, 7});
    // At max depth 3 these children span 8 finest cells each, together 0 to 64, exactly where
    // octant 1 begins. They are appended last, so acceptance also depends on sorting.
    for (uint64_t o = 0; o < 8; ++o) mixed.push_back(MortonLeaf<int>{0, MortonKey{o, 2}});
    EXPECT_TRUE(MortonOctree<int>::from_leaves(kUnitRoot, 3, mixed));
}

TEST(MortonOctreeFromLeaves, RefusesBrokenInputWithTheFirstFailingCheck) {
    const Aabb3 flat{Vec3{{0.0f, 0.0f, 0.0f}}, Vec3{{1.0f, 0.0f, 1.0f}}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ordered comparisons with NaN are false, so a check written only as max <= min would not
    // catch this root.
    const Aabb3 nan_root{Vec3{{0.0f, nan, 0.0f}}, Vec3{{1.0f, 1.0f, 1.0f}}};
    struct Case {
        Aabb3 root;
        uint8_t max_depth;
        std::vector<MortonLeaf<int>> leaves;
        MortonOctreeError expected;
    };
    // Several cases break more than one rule, which fixes the check order. The flat root also has
    // an incomplete leaf set, yet the root error wins; octant 8 would also start past zero, yet
    // its prefix is reported. In the range cases each leaf spans one cell: a repeated 3 gives
    // previous end 4 and next start 3.
    const Case cases[] = {
        {flat, 1, depth_one_leaves({0}), MortonOctreeError::degenerate_root_bound()},
        {nan_root, 1, depth_one_leaves({0}), MortonOctreeError::degenerate_root_bound()},
        {kUnitRoot, 22, depth_one_leaves({0}), MortonOctreeError::max_depth_too_large(22)},
        {kUnitRoot, 1, {}, MortonOctreeError::empty_leaves()},
        {kUnitRoot, 1, depth_one_leaves({8}), MortonOctreeError::prefix_exceeds_depth(8, 1)},
        {kUnitRoot, 0, depth_one_leaves({0}), MortonOctreeError::depth_exceeds_max_depth(1, 0)},
        {kUnitRoot, 1, depth_one_leaves({1, 2, 3, 4, 5, 6, 7}),
         MortonOctreeError::first_range_does_not_start_at_zero(1)},
        {kUnitRoot, 1, depth_one_leaves({0, 1, 2, 3, 4, 5, 6}),
         MortonOctreeError::last_range_does_not_cover_root(7, 8)},
        {kUnitRoot, 1, depth_one_leaves({0, 1, 2, 3, 3, 4, 5, 6, 7}), MortonOctreeError::overlapping_ranges(4, 3)},
        {kUnitRoot, 1, depth_one_leaves({0, 1, 2, 4, 5, 6, 7}), MortonOctreeError::range_gap(3, 4)},
    };
    for (const Case& c : cases) {
        const auto octree = MortonOctree<int>::from_leaves(c.root, c.max_depth, c.leaves);
        ASSERT_FALSE(octree) << c.expected.debug();
        EXPECT_EQ(octree.error(), c.expected) << octree.error().debug();
    }
    EXPECT_EQ(MortonOctree<int>::from_leaves(kUnitRoot, 1, depth_one_leaves({8})).error().display(),
              "Morton prefix 0b1000 does not fit depth 1");
}

TEST(MortonOctreeBounds, LeafBoxesAndPointLookup) {
    // Unequal extents of 4, 4 and 8 make each axis scale on its own.
    const Aabb3 root{Vec3{{-2.0f, 0.0f, 0.0f}}, Vec3{{2.0f, 4.0f, 8.0f}}};
    const auto box = leaf_bound(root, 3, 4, 1);  // octant 4: the +x half
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, (Vec3{{0.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(box->max, (Vec3{{2.0f, 2.0f, 4.0f}}));
    // The root's halves are 2, 2 and 4 wide, so only x, 3 from the minimum, falls in the upper
    // half: code 4.
    EXPECT_EQ(point_to_morton_code(root, 1, Vec3{{1.0f, 1.0f, 1.0f}}), std::optional<uint64_t>(4));
    // Dividing by the cell size would give index 4 on an axis whose cells are 0 to 3, so the upper
    // face must be folded into cell 3.
    EXPECT_EQ(point_to_morton_code(root, 2, root.max), std::optional<uint64_t>(63));  // upper corner: last cell
    EXPECT_EQ(point_to_morton_code(root, 2, root.min), std::optional<uint64_t>(0));
    // Only z is outside, by one float step; x and y lie on the accepted upper faces.
    EXPECT_FALSE(point_to_morton_code(root, 2, Vec3{{2.0f, 4.0f, std::nextafter(8.0f, 9.0f)}}));
    EXPECT_FALSE(point_to_morton_code(root, 2, Vec3{{std::nanf(""), 1.0f, 1.0f}}));
    EXPECT_FALSE(point_to_morton_code(root, 22, Vec3{{0.0f, 1.0f, 1.0f}}));
}

}  // namespace
}  // namespace morton_octree
