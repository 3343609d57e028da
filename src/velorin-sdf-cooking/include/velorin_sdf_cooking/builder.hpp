#pragma once
// Baking a triangle mesh into a signed-distance field on an adaptive Morton
// octree: cells the surface passes through are refined to depth 6, the tree
// is balanced 2:1 across faces, and every leaf carries the signed distances
// at its eight corners (negative inside).

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"
#include "morton_octree/builder.hpp"
#include "velor_utils/result.hpp"
#include "velorin_sdf_cooking/builder/error.hpp"
#include "velorin_sdf_cooking/builder/grid_vertex_table.hpp"
#include "velorin_sdf_cooking/bvh.hpp"

namespace velorin_sdf_cooking::builder {

using korvane_scene_descriptor::mesh::MeshData;
using phys_geom::Aabb3;

inline constexpr uint8_t kSdfMaxDepth = 6;
inline constexpr uint8_t kSdfMaxRefineDepth = 5;
inline constexpr float kRootMargin = 0.1f;
inline constexpr float kDegenerateArea = 1.1920929e-7f;  // 2^-23
inline constexpr size_t kDegenerateSamples = 8;
inline constexpr char kLogTarget[] = "velorin_sdf_cooking::builder";
inline constexpr char kSkippedDegenerateNamed[] =
    "SDF mesh '{}' skipped {} degenerate triangles during SDF build; sample triangle indices: {}";
inline constexpr char kSkippedDegenerate[] =
    "SDF mesh skipped {} degenerate triangles during SDF build; sample triangle indices: {}";

struct SdfOctreeData {
    morton_octree::MortonOctree<CornerValues> octree;
    Aabb3 mesh_bound;  // the mesh box without margin
};

// Column-major 3 x 3 matrix: x' = m0·x + m3·y + m6·z.
using ColumnMatrix3 = std::array<float, 9>;

struct BakeOptions {
    size_t fill_pieces = 0;  // pieces of the parallel corner fill; 0: a few per worker
};

velor_utils::Result<SdfOctreeData, SdfBuildError> build_sdf_octree_data(const MeshData& mesh,
                                                                        const std::optional<bvh::Vec3>& scale,
                                                                        const BakeOptions& options = {});

velor_utils::Result<SdfOctreeData, SdfBuildError> build_sdf_octree_data_with_transform(
    const MeshData& mesh, const std::optional<ColumnMatrix3>& transform, const BakeOptions& options = {});

velor_utils::Result<Aabb3, SdfBuildError> scaled_mesh_bound(std::span<const korvane_scene_descriptor::Vec3> vertices,
                                                            const std::optional<bvh::Vec3>& scale);

struct CellTriangleOverlap {
    std::vector<uint32_t> triangles;  // ascending retained-triangle indices
    bool any = false;
};

// The triangle hierarchy and the per-cell overlap lists of one bake.
class SdfBuildContext {
public:
    SdfBuildContext(const bvh::SdfBuildBvh& bvh, const Aabb3& root);

    const bvh::SdfBuildBvh& bvh() const { return bvh_; }
    const CellTriangleOverlap& cell_triangle_overlap(const morton_octree::MortonKey& key, const Aabb3& cell);
    CellTriangleOverlap rebuild_cell_triangle_overlap(const morton_octree::MortonKey& key, const Aabb3& cell);
    void store(const morton_octree::MortonKey& key, CellTriangleOverlap overlap);
    bool overlaps_cell(uint32_t triangle, const Aabb3& cell) const;

private:
    const bvh::SdfBuildBvh& bvh_;
    Aabb3 root_;
    std::vector<Aabb3> triangle_boxes_;
    std::unordered_map<morton_octree::MortonKey, CellTriangleOverlap, morton_octree::MortonKeyHash> cache_;
};

using Topology = morton_octree::MortonOctreeBuilder<std::monostate>;

velor_utils::Result<Topology::ChildIndices, SdfBuildError> split_leaf_topology(Topology& topology, size_t leaf,
                                                                               SdfBuildContext& context);

velor_utils::Result<void, SdfBuildError> balance_sdf_octree_grade_one(Topology& topology, SdfBuildContext& context);

}  // namespace velorin_sdf_cooking::builder
