/*
 * Shares corner distances between neighbouring leaves, so that a lattice point is evaluated once
 * however many leaves meet there. register_leaf numbers the corners and records their positions,
 * fill computes the distances, and into_leaf_builder copies them back to the leaves by number. The
 * calls must come in that order, with all leaves registered before fill.
 */
#include "velorin_sdf_cooking/builder/grid_vertex_table.hpp"

#include <fmt/format.h>

#include "korvane_parallel/fork_join.hpp"

namespace velorin_sdf_cooking::builder {

using morton_octree::MortonKey;

GridVertexTable::GridVertexTable(const bvh::Vec3& origin, const bvh::Vec3& spacing, uint8_t max_depth)
    : origin_(origin), spacing_(spacing), max_depth_(max_depth) {
    if (max_depth_ <= kDenseDepth) {
        // Points outnumber cells by one along an axis: depth 6 gives 65 per side and 274625
        // entries.
        const size_t side = (size_t{1} << max_depth_) + 1;
        dense_numbers_.assign(side * side * side, kNoVertex);
    }
}

// Returns a slot the caller may write, holding kNoVertex while the point is new. An empty dense
// list means the tree is too deep and the map is in use.
uint32_t& GridVertexTable::vertex_number(const morton_octree::GridCoord& coord) {
    if (dense_numbers_.empty()) return vertex_by_coord_.try_emplace(coord, kNoVertex).first->second;
    const size_t side = (size_t{1} << max_depth_) + 1;
    // The last coordinate varies fastest: with side 65, the point (1, 2, 3) is entry (1 * 65 + 2)
    // * 65 + 3 = 4358.
    return dense_numbers_[(size_t(coord[0]) * side + coord[1]) * side + coord[2]];
}

velor_utils::Result<void, SdfBuildError> GridVertexTable::register_leaf(const MortonKey& key) {
    auto corners = morton_octree::leaf_corner_grid_coords(key.prefix, key.depth, max_depth_);
    if (!corners) return velor_utils::error(SdfBuildError(corners.error()));
    std::array<uint32_t, 8> numbers;
    for (size_t c = 0; c < 8; ++c) {
        const morton_octree::GridCoord& coord = (*corners)[c];
        uint32_t& number = vertex_number(coord);
        if (number == kNoVertex) {
            // number is a reference, so this assignment is what lets the next leaf at this point
            // find the same vertex.
            number = uint32_t(vertices_.size());
            bvh::Vec3 position;
            for (size_t axis = 0; axis < 3; ++axis) {
                // Computed from the lattice point rather than the leaf's box, so the position does
                // not depend on which leaf came first.
                position[axis] = origin_[axis] + spacing_[axis] * float(coord[axis]);
            }
            vertices_.push_back(GridVertex{std::nullopt, position});
        }
        numbers[c] = number;
    }
    // Registering a key again finds the same numbers and changes nothing.
    leaf_corners_[key] = numbers;
    return {};
}

void GridVertexTable::fill(const bvh::SdfBuildBvh& bvh, size_t pieces) {
    using korvane_parallel::traits::IndexRange;
    using Job = korvane_parallel::spliter::ExactChunkSpliter<IndexRange>;
    if (pieces == 0) pieces = 4 * velor_utils::thread_pool::native::thread_pool().num_threads();
    // Every vertex is written by exactly one leaf; each value depends only on
    // its position, so the split does not change the result.
    korvane_parallel::fork_join::parallel_for(Job{IndexRange{0, vertices_.size()}, pieces}, [&](Job& leaf) {
        for (size_t i = leaf.view.begin; i < leaf.view.end; ++i) {
            // The vertex list must not grow while workers write into it.
            vertices_[i].distance = bvh.signed_distance(vertices_[i].position);
        }
    });
}

const std::array<uint32_t, 8>* GridVertexTable::leaf_corners(const MortonKey& key) const {
    const auto found = leaf_corners_.find(key);
    return found == leaf_corners_.end() ? nullptr : &found->second;
}

// Consumes the topology and swaps its empty payloads for corner values. The first leaf that was
// not registered, or whose corner has no distance, yields an Octree error.
velor_utils::Result<morton_octree::MortonOctreeBuilder<CornerValues>, SdfBuildError> GridVertexTable::into_leaf_builder(
    morton_octree::MortonOctreeBuilder<std::monostate> topology) && {
    return std::move(topology).map_leaf_data<SdfBuildError>(
        [&](const morton_octree::MortonLeaf<std::monostate>& leaf) -> velor_utils::Result<CornerValues, SdfBuildError> {
            const auto* numbers = leaf_corners(leaf.key);
            if (numbers == nullptr) {
                return velor_utils::error(
                    SdfBuildError::octree(fmt::format(kLeafWithoutCorners, morton_octree::debug(leaf.key))));
            }
            CornerValues values;
            for (size_t c = 0; c < 8; ++c) {
                const std::optional<float>& distance = vertices_[(*numbers)[c]].distance;
                if (!distance) {
                    return velor_utils::error(SdfBuildError::octree(fmt::format(kVertexNotFilled, (*numbers)[c])));
                }
                values[c] = *distance;
            }
            return values;
        });
}

}  // namespace velorin_sdf_cooking::builder
