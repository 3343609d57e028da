#pragma once
// The distinct corners of an octree's leaves on the lattice of its finest
// level, each numbered once in order of first appearance, their signed
// distances evaluated in parallel into fixed slots, so that any number of
// workers gives the same values.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "morton_octree/builder.hpp"
#include "velor_utils/result.hpp"
#include "velorin_sdf_cooking/builder/error.hpp"
#include "velorin_sdf_cooking/bvh.hpp"

namespace velorin_sdf_cooking::builder {

using CornerValues = std::array<float, 8>;

inline constexpr const char kLeafWithoutCorners[] = "topology leaf {} has no registered corners";
inline constexpr const char kVertexNotFilled[] = "registered SDF vertex {} is not filled";

struct GridVertex {
    std::optional<float> distance;
    bvh::Vec3 position;
};

class GridVertexTable {
public:
    GridVertexTable(const bvh::Vec3& origin, const bvh::Vec3& spacing, uint8_t max_depth);

    // Numbers the eight corners of a leaf (corner order of the octree).
    velor_utils::Result<void, SdfBuildError> register_leaf(const morton_octree::MortonKey& key);

    // pieces: how many pieces the vertex list is cut into for the worker
    // pool; 0 picks a few per worker.
    void fill(const bvh::SdfBuildBvh& bvh, size_t pieces = 0);

    velor_utils::Result<morton_octree::MortonOctreeBuilder<CornerValues>, SdfBuildError> into_leaf_builder(
        morton_octree::MortonOctreeBuilder<std::monostate> topology) &&;

    const std::vector<GridVertex>& vertices() const { return vertices_; }
    const std::array<uint32_t, 8>* leaf_corners(const morton_octree::MortonKey& key) const;

private:
    struct CoordHash {
        size_t operator()(const morton_octree::GridCoord& c) const {
            return size_t((uint64_t(c[0]) << 42 | uint64_t(c[1]) << 21 | uint64_t(c[2])) * 0x9E3779B97F4A7C15ull);
        }
    };

    bvh::Vec3 origin_;
    bvh::Vec3 spacing_;
    uint8_t max_depth_;
    std::vector<GridVertex> vertices_;
    // Vertex numbers by lattice point: a dense lattice for shallow trees (2.1
    // million points at depth 7), a hash map beyond.
    static constexpr uint8_t kDenseDepth = 7;
    static constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
    uint32_t& vertex_number(const morton_octree::GridCoord& coord);
    std::vector<uint32_t> dense_numbers_;
    std::unordered_map<morton_octree::GridCoord, uint32_t, CoordHash> vertex_by_coord_;
    std::unordered_map<morton_octree::MortonKey, std::array<uint32_t, 8>, morton_octree::MortonKeyHash> leaf_corners_;
};

}  // namespace velorin_sdf_cooking::builder
