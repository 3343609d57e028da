#include "morton_octree/bound.hpp"

#include <cmath>

namespace morton_octree {

velor_utils::Result<void, MortonOctreeError> validate_root_bound(const Aabb3& root) {
    for (size_t axis = 0; axis < 3; ++axis) {
        if (!(root.max[axis] > root.min[axis])) return velor_utils::error(MortonOctreeError::degenerate_root_bound());
    }
    return {};
}

OctreeResult<Aabb3> leaf_bound(const Aabb3& root, uint8_t max_depth, uint64_t prefix, uint8_t depth) {
    if (auto valid = validate_root_bound(root); !valid) return velor_utils::error(valid.error());
    const OctreeResult<GridCoord> coord = grid_coord_from_key(prefix, depth, max_depth);
    if (!coord) return velor_utils::error(coord.error());
    const float cells = static_cast<float>(uint64_t{1} << depth);
    Aabb3 box{};
    for (size_t axis = 0; axis < 3; ++axis) {
        const float size = (root.max[axis] - root.min[axis]) / cells;
        box.min[axis] = root.min[axis] + size * static_cast<float>((*coord)[axis]);
        box.max[axis] = box.min[axis] + size;
    }
    return box;
}

std::optional<uint64_t> point_to_morton_code(const Aabb3& root, uint8_t depth, const Vec3& point) {
    for (size_t axis = 0; axis < 3; ++axis) {
        if (!(point[axis] >= root.min[axis] && point[axis] <= root.max[axis])) return std::nullopt;
    }
    if (depth > kMaxDepth) return std::nullopt;
    const uint64_t cells = uint64_t{1} << depth;
    uint32_t index[3];
    for (size_t axis = 0; axis < 3; ++axis) {
        const float scaled =
            std::floor((point[axis] - root.min[axis]) / (root.max[axis] - root.min[axis]) * static_cast<float>(cells));
        const uint64_t cell = scaled > 0.0f ? static_cast<uint64_t>(scaled) : 0;
        index[axis] = static_cast<uint32_t>(std::min(cell, cells - 1));
    }
    const OctreeResult<uint64_t> code = morton_code_from_grid(index[0], index[1], index[2], depth);
    if (!code) return std::nullopt;
    return *code;
}

}  // namespace morton_octree
