#include "morton_octree/key.hpp"

#include <algorithm>

namespace morton_octree {

OctreeResult<uint64_t> morton_code_from_grid(uint32_t x, uint32_t y, uint32_t z, uint8_t depth) {
    if (depth > kMaxDepth) return velor_utils::error(MortonOctreeError::max_depth_too_large(depth));
    const uint64_t cells = uint64_t{1} << depth;
    if (x >= cells || y >= cells || z >= cells) {
        return velor_utils::error(MortonOctreeError::prefix_exceeds_depth(std::max({x, y, z}), depth));
    }
    uint64_t code = 0;
    for (int level = depth - 1; level >= 0; --level) {
        code = (code << 3) | (uint64_t{(x >> level) & 1u} << 2) | (uint64_t{(y >> level) & 1u} << 1) |
               uint64_t{(z >> level) & 1u};
    }
    return code;
}

OctreeResult<MortonKey> key_from_grid_coord(const GridCoord& coord, uint8_t depth, uint8_t max_depth) {
    const OctreeResult<uint64_t> code = morton_code_from_grid(coord[0], coord[1], coord[2], depth);
    if (!code) return velor_utils::error(code.error());
    if (max_depth > kMaxDepth) return velor_utils::error(MortonOctreeError::max_depth_too_large(max_depth));
    if (depth > max_depth) return velor_utils::error(MortonOctreeError::depth_exceeds_max_depth(depth, max_depth));
    return MortonKey{*code, depth};
}

velor_utils::Result<void, MortonOctreeError> check_key(const MortonKey& key, uint8_t max_depth) {
    if (max_depth > kMaxDepth) return velor_utils::error(MortonOctreeError::max_depth_too_large(max_depth));
    if (key.depth > max_depth) {
        return velor_utils::error(MortonOctreeError::depth_exceeds_max_depth(key.depth, max_depth));
    }
    if (key.prefix >= (uint64_t{1} << (3 * key.depth))) {
        return velor_utils::error(MortonOctreeError::prefix_exceeds_depth(key.prefix, key.depth));
    }
    return {};
}

OctreeResult<GridCoord> grid_coord_from_key(uint64_t prefix, uint8_t depth, uint8_t max_depth) {
    if (auto checked = check_key(MortonKey{prefix, depth}, max_depth); !checked) {
        return velor_utils::error(checked.error());
    }
    GridCoord coord{0, 0, 0};
    for (int level = depth - 1; level >= 0; --level) {
        const uint64_t octant = (prefix >> (3 * level)) & 7u;
        coord[0] = (coord[0] << 1) | static_cast<uint32_t>((octant >> 2) & 1u);
        coord[1] = (coord[1] << 1) | static_cast<uint32_t>((octant >> 1) & 1u);
        coord[2] = (coord[2] << 1) | static_cast<uint32_t>(octant & 1u);
    }
    return coord;
}

OctreeResult<GridBox> grid_aabb(uint64_t prefix, uint8_t depth, uint8_t max_depth) {
    const OctreeResult<GridCoord> coord = grid_coord_from_key(prefix, depth, max_depth);
    if (!coord) return velor_utils::error(coord.error());
    const uint32_t shift = max_depth - depth;
    GridBox box{};
    for (size_t axis = 0; axis < 3; ++axis) {
        box.min[axis] = (*coord)[axis] << shift;
        box.max[axis] = box.min[axis] + (uint32_t{1} << shift);
    }
    return box;
}

OctreeResult<std::array<GridCoord, 8>> leaf_corner_grid_coords(uint64_t prefix, uint8_t depth, uint8_t max_depth) {
    const OctreeResult<GridBox> box = grid_aabb(prefix, depth, max_depth);
    if (!box) return velor_utils::error(box.error());
    const uint32_t size = box->max[0] - box->min[0];
    std::array<GridCoord, 8> corners{};
    for (uint32_t i = 0; i < 8; ++i) {
        corners[i] = GridCoord{box->min[0] + size * ((i >> 2) & 1u), box->min[1] + size * ((i >> 1) & 1u),
                               box->min[2] + size * (i & 1u)};
    }
    return corners;
}

}  // namespace morton_octree
