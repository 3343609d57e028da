#include "morton_octree/builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace morton_octree {
namespace {

using Builder = MortonOctreeBuilder<int>;
using Error = MortonOctreeError;

const Aabb3 kRoot{Vec3{{0.0f, 0.0f, 0.0f}}, Vec3{{1.0f, 1.0f, 1.0f}}};

velor_utils::Result<int, Error> zero_payload(const MortonKey&) { return 0; }

velor_utils::Result<Builder::ChildIndices, Error> split_index(Builder& builder, size_t index) {
    return builder.split_leaf_with<Error>(index, zero_payload);
}

size_t index_of(const Builder& builder, MortonKey key) {
    for (size_t i = 0; i < builder.leaves.size(); ++i) {
        if (builder.leaves[i].key == key) return i;
    }
    return builder.leaves.size();
}
bool is_leaf(const Builder& builder, MortonKey key) { return index_of(builder, key) < builder.leaves.size(); }

TEST(MortonOctreeBuilder, SplitKeepsRangeOrderAndRefusesBadLeaves) {
    Builder builder{{MortonLeaf<int>{0, MortonKey{0, 0}}}, kRoot, 2};
    ASSERT_TRUE(split_index(builder, 0));
    const auto children = builder.split_leaf_with<Error>(
        3, [](const MortonKey& key) { return velor_utils::Result<int, Error>(static_cast<int>(key.prefix)); });
    ASSERT_TRUE(children);
    EXPECT_EQ((*children)[0], 3u);
    EXPECT_EQ(builder.leaves.size(), 15u);
    EXPECT_EQ(builder.leaves[3].key, (MortonKey{24, 2}));
    EXPECT_EQ(builder.leaves[10].data, 31);
    EXPECT_TRUE(MortonOctree<int>::from_leaves(kRoot, 2, builder.leaves));

    EXPECT_EQ(split_index(builder, 3).error(), Error::cannot_split_max_depth(MortonKey{24, 2}, 2));
    Builder small{{MortonLeaf<int>{0, MortonKey{0, 0}}}, kRoot, 1};
    ASSERT_TRUE(split_index(small, 0));
    small.leaves.resize(3);
    EXPECT_EQ(split_index(small, 5).error(), Error::leaf_index_out_of_bounds(5, 3));
}

TEST(MortonOctreeBuilder, MapLeafDataReplacesPayloadsOrPassesTheError) {
    Builder builder{{MortonLeaf<int>{0, MortonKey{0, 0}}}, kRoot, 1};
    ASSERT_TRUE(split_index(builder, 0));
    auto mapped = Builder(builder).map_leaf_data<Error>([](const MortonLeaf<int>& leaf) {
        return velor_utils::Result<float, Error>(0.5f * static_cast<float>(leaf.key.prefix));
    });
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->leaves[7].data, 3.5f);
    auto failed = Builder(builder).map_leaf_data<Error>([](const MortonLeaf<int>& leaf) {
        if (leaf.key.prefix == 2)
            return velor_utils::Result<float, Error>(velor_utils::error(Error::invalid_octant(2)));
        return velor_utils::Result<float, Error>(0.0f);
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), Error::invalid_octant(2));
}

// Root split to depth 1, octant 0 to depth 2, and its child (1, 1, 0) to depth
// 3: the depth-3 cells touch octants 4 (+x) and 2 (+y) across faces and
// octant 6 only along an edge.
Builder unbalanced() {
    Builder builder{{MortonLeaf<int>{0, MortonKey{0, 0}}}, kRoot, 3};
    EXPECT_TRUE(split_index(builder, 0));
    EXPECT_TRUE(split_index(builder, 0));
    EXPECT_TRUE(split_index(builder, index_of(builder, MortonKey{6, 2})));
    return builder;
}

TEST(MortonOctreeBuilder, BalancingSplitsFaceNeighboursOnlyAndKeepsAPartition) {
    Builder builder = unbalanced();
    std::vector<MortonKey> split_keys;
    auto recording_split = [&](Builder& b, size_t index) {
        split_keys.push_back(b.leaves[index].key);
        return split_index(b, index);
    };
    ASSERT_TRUE(builder.balance_face_neighbors_with<Error>(1, recording_split));
    EXPECT_FALSE(is_leaf(builder, MortonKey{4, 1}));
    EXPECT_FALSE(is_leaf(builder, MortonKey{2, 1}));
    EXPECT_TRUE(is_leaf(builder, MortonKey{6, 1}));
    EXPECT_TRUE(is_leaf(builder, MortonKey{1, 1}));
    EXPECT_EQ(split_keys.size(), 2u);
    EXPECT_TRUE(MortonOctree<int>::from_leaves(kRoot, 3, builder.leaves));

    // Every leaf's face neighbours now differ by at most one level.
    for (const MortonLeaf<int>& leaf : builder.leaves) {
        const auto box = grid_aabb(leaf.key.prefix, leaf.key.depth, 3);
        builder.for_each_face_neighbor(leaf.key, *box, [&](size_t neighbor) {
            EXPECT_LE(builder.leaves[neighbor].key.depth, leaf.key.depth + 1);
        });
    }
}

// Refined toward the root's centre down to depth 5, from every side of it:
// balancing must cascade outward (a split makes coarser leaves beside it too
// coarse in turn), and afterwards no two face neighbours, found by comparing
// every pair of leaf boxes, differ by more than one level.
TEST(MortonOctreeBuilder, BalancingCascadesUntilEveryFaceNeighbourIsWithinOneLevel) {
    constexpr uint8_t kDepth = 5;
    Builder builder{{MortonLeaf<int>{0, MortonKey{0, 0}}}, kRoot, kDepth};
    for (uint8_t depth = 0; depth < kDepth; ++depth) {
        // The leaf holding the grid point just below the centre on every axis.
        const uint32_t cell = (uint32_t{1} << (kDepth - 1)) - 1;
        for (size_t i = 0; i < builder.leaves.size(); ++i) {
            const auto box = grid_aabb(builder.leaves[i].key.prefix, builder.leaves[i].key.depth, kDepth);
            ASSERT_TRUE(box);
            bool holds = builder.leaves[i].key.depth == depth;
            for (size_t axis = 0; axis < 3; ++axis) holds = holds && box->min[axis] <= cell && cell < box->max[axis];
            if (holds) {
                ASSERT_TRUE(split_index(builder, i));
                break;
            }
        }
    }
    ASSERT_TRUE(builder.balance_face_neighbors_with<Error>(1, split_index));
    EXPECT_TRUE(MortonOctree<int>::from_leaves(kRoot, kDepth, builder.leaves));
    std::vector<GridBox> boxes;
    for (const MortonLeaf<int>& leaf : builder.leaves) {
        boxes.push_back(*grid_aabb(leaf.key.prefix, leaf.key.depth, kDepth));
    }
    size_t pairs = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = 0; j < boxes.size(); ++j) {
            for (size_t axis = 0; axis < 3; ++axis) {
                if (!is_face_neighbor(boxes[i], boxes[j], axis, true)) continue;
                ++pairs;
                const int a = builder.leaves[i].key.depth, b = builder.leaves[j].key.depth;
                EXPECT_LE(std::abs(a - b), 1) << "leaves " << i << " and " << j;
            }
        }
    }
    EXPECT_GT(pairs, 0u);
}

TEST(MortonOctreeBuilder, BalancingReturnsTheSplitCallbacksError) {
    Builder builder = unbalanced();
    const auto result = builder.balance_face_neighbors_with<Error>(
        1, [](Builder&, size_t) -> velor_utils::Result<Builder::ChildIndices, Error> {
            return velor_utils::error(Error::invalid_octant(9));
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::invalid_octant(9));
}

TEST(FaceNeighbours, EdgeAndCornerContactsAreNotFaces) {
    const GridBox a{{0, 0, 0}, {2, 2, 2}};
    EXPECT_TRUE(is_face_neighbor(a, GridBox{{2, 1, 1}, {3, 2, 2}}, 0, true));
    EXPECT_FALSE(is_face_neighbor(a, GridBox{{2, 2, 0}, {3, 3, 1}}, 0, true));  // edge
    EXPECT_FALSE(is_face_neighbor(a, GridBox{{2, 2, 2}, {3, 3, 3}}, 0, true));  // corner
    EXPECT_TRUE(is_face_neighbor(a, GridBox{{0, 0, 2}, {4, 4, 4}}, 2, true));
    EXPECT_TRUE(is_face_neighbor(GridBox{{2, 0, 0}, {4, 2, 2}}, a, 0, false));
}

}  // namespace
}  // namespace morton_octree
