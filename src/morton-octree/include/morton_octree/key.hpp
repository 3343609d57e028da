#pragma once
// Morton keys: encoding grid cells as octant paths and back.
//
// At depth d a cell has integer coordinates 0 … 2^d − 1; boxes are measured
// on the grid of the octree's maximum depth D, where a key of depth d covers
// 2^(D − d) finest cells per axis. A key's range at depth D is
// [prefix·8^(D−d), (prefix + 1)·8^(D−d)), so sorting by range start sorts
// leaves in Morton order.

#include <array>
#include <cstdint>

#include "morton_octree/error.hpp"
#include "velor_utils/result.hpp"

namespace morton_octree {

inline constexpr uint8_t kMaxDepth = 21;  // 21 groups of three bits fill 63 bits

template <class T>
using OctreeResult = velor_utils::Result<T, MortonOctreeError>;

using GridCoord = std::array<uint32_t, 3>;

struct GridBox {
    GridCoord min;
    GridCoord max;  // exclusive
};

OctreeResult<uint64_t> morton_code_from_grid(uint32_t x, uint32_t y, uint32_t z, uint8_t depth);
OctreeResult<MortonKey> key_from_grid_coord(const GridCoord& coord, uint8_t depth, uint8_t max_depth);
OctreeResult<GridCoord> grid_coord_from_key(uint64_t prefix, uint8_t depth, uint8_t max_depth);
OctreeResult<GridBox> grid_aabb(uint64_t prefix, uint8_t depth, uint8_t max_depth);
// Corner i = min + 2^(D − d)·(bit 2 of i, bit 1 of i, bit 0 of i).
OctreeResult<std::array<GridCoord, 8>> leaf_corner_grid_coords(uint64_t prefix, uint8_t depth, uint8_t max_depth);

// Range of a key on the finest grid of max_depth (callers have checked depths).
inline uint64_t range_start(const MortonKey& key, uint8_t max_depth) {
    return key.prefix << (3 * (max_depth - key.depth));
}
inline uint64_t range_end(const MortonKey& key, uint8_t max_depth) {
    return (key.prefix + 1) << (3 * (max_depth - key.depth));
}
inline uint64_t domain_end(uint8_t max_depth) { return uint64_t{1} << (3 * max_depth); }

// Checks depth ≤ max_depth ≤ 21 and prefix < 8^depth.
velor_utils::Result<void, MortonOctreeError> check_key(const MortonKey& key, uint8_t max_depth);

}  // namespace morton_octree
