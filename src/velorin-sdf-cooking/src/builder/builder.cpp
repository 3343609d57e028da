/*
 * Turns a mesh into an octree of corner distances in one pass through build_sdf_octree_data.
 * Triangles are gathered and checked, the usable ones go into a hierarchy, and the root cell is
 * split wherever triangles overlap a cell. Only after balancing has fixed the set of leaves are
 * their corners numbered, evaluated and folded back into the tree. SdfBuildContext serves the
 * splitting stages: it caches the triangles overlapping a cell, so that a child tests only its
 * parent's list. Errors end the bake at once, except degenerate triangles, which are skipped with
 * a warning while others remain.
 */
#include "velorin_sdf_cooking/builder.hpp"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace velorin_sdf_cooking::builder {

using bvh::Triangle;
using bvh::Vec3;
using korvane_math::cross;
using korvane_math::dot;
using morton_octree::MortonKey;
using velor_utils::error;

namespace {

inline constexpr char kCacheMissing[] = "SDF triangle overlap cache should exist after lookup";
inline constexpr char kNoParent[] = "non-root Morton key should have a parent";

Vec3 to_vec3(const korvane_scene_descriptor::Vec3& v) { return Vec3{{v[0], v[1], v[2]}}; }

Vec3 scaled(const Vec3& v, const std::optional<Vec3>& scale) {
    if (!scale) return v;
    return Vec3{{v[0] * (*scale)[0], v[1] * (*scale)[1], v[2] * (*scale)[2]}};
}

// degenerate counts all skipped triangles, while samples keeps the input positions of at most the
// first kDegenerateSamples of them for the warning.
struct Gathered {
    std::vector<Triangle> retained;
    size_t degenerate = 0;
    std::vector<size_t> samples;
};

// position is the triangle's place in the input mesh, so messages name the source triangle even
// though retained triangles are renumbered from 0.
velor_utils::Result<void, SdfBuildError> push_non_degenerate_triangle(Gathered& gathered, size_t position,
                                                                      const Triangle& t) {
    // This check has to come before the area test: a NaN area compares false with the threshold,
    // so the triangle would be retained.
    for (const Vec3* v : {&t.a, &t.b, &t.c}) {
        for (size_t i = 0; i < 3; ++i) {
            if (!std::isfinite((*v)[i])) return error(SdfBuildError(SdfBuildError::Kind::NonFiniteVertex, position));
        }
    }
    const Vec3 normal = cross(t.b - t.a, t.c - t.a);
    const float area = 0.5f * std::sqrt(dot(normal, normal));
    // The threshold is an absolute area, taken after scaling. Right-angled legs of 0.001 give 5e-7
    // and are kept; legs of 0.0001 give 5e-9 and are skipped, so a mesh in large units can lose
    // its fine triangles.
    if (area <= kDegenerateArea) {
        ++gathered.degenerate;
        if (gathered.samples.size() < kDegenerateSamples) gathered.samples.push_back(position);
    } else {
        gathered.retained.push_back(t);
    }
    return {};
}

velor_utils::Result<Gathered, SdfBuildError> gather_triangles(const MeshData& mesh, const std::optional<Vec3>& scale) {
    if (mesh.vertices.empty()) return error(SdfBuildError(SdfBuildError::Kind::NoVertices));
    Gathered gathered;
    auto corner = [&](uint32_t index) { return scaled(to_vec3(mesh.vertices[index]), scale); };
    // Without an index list, consecutive vertices form triangles and one or two left over are
    // ignored: 7 vertices give triangles 0 and 1, and vertex 6 belongs to none.
    if (!mesh.triangles) {
        if (mesh.vertices.size() < 3) return error(SdfBuildError(SdfBuildError::Kind::NoTriangles));
        for (size_t t = 0; t + 2 < mesh.vertices.size(); t += 3) {
            const uint32_t first = uint32_t(t);
            auto pushed = push_non_degenerate_triangle(gathered, t / 3,
                                                       Triangle{corner(first), corner(first + 1), corner(first + 2)});
            if (!pushed) return error(pushed.error());
        }
        return gathered;
    }
    if (mesh.triangles->empty()) return error(SdfBuildError(SdfBuildError::Kind::NoTriangles));
    for (size_t t = 0; t < mesh.triangles->size(); ++t) {
        const auto& triangle = (*mesh.triangles)[t];
        for (uint32_t index : triangle) {
            // corner() indexes the vertices unchecked, so all three indices are tested before it
            // is called.
            if (index >= mesh.vertices.size()) {
                return error(SdfBuildError(SdfBuildError::Kind::InvalidVertexIndex, t, index, mesh.vertices.size()));
            }
        }
        auto pushed = push_non_degenerate_triangle(
            gathered, t, Triangle{corner(triangle[0]), corner(triangle[1]), corner(triangle[2])});
        if (!pushed) return error(pushed.error());
    }
    return gathered;
}

velor_utils::Result<Aabb3, SdfBuildError> leaf_box(const Aabb3& root, const MortonKey& key) {
    auto box = morton_octree::leaf_bound(root, kSdfMaxDepth, key.prefix, key.depth);
    if (!box) return error(SdfBuildError(box.error()));
    return *box;
}

}  // namespace

// Scaling comes before the minimum and maximum, so a negative factor still gives an ordered box.
// All vertices count, including those no triangle uses.
velor_utils::Result<Aabb3, SdfBuildError> scaled_mesh_bound(std::span<const korvane_scene_descriptor::Vec3> vertices,
                                                            const std::optional<Vec3>& scale) {
    constexpr float kMax = std::numeric_limits<float>::max();
    // The box starts inside out so that the first vertex sets both ends. With no vertices the
    // extent overflows to minus infinity and is rejected below.
    Aabb3 box{{{kMax, kMax, kMax}}, {{-kMax, -kMax, -kMax}}};
    for (const auto& vertex : vertices) {
        const Vec3 v = scaled(to_vec3(vertex), scale);
        for (size_t i = 0; i < 3; ++i) {
            box.min[i] = std::min(box.min[i], v[i]);
            box.max[i] = std::max(box.max[i], v[i]);
        }
    }
    for (size_t i = 0; i < 3; ++i) {
        const float extent = box.max[i] - box.min[i];
        // Written as a negation so that a NaN extent fails as well. A flat mesh, such as a square
        // in one axis plane, has a zero extent and is refused.
        if (!(std::isfinite(extent) && extent > 0.0f))
            return error(SdfBuildError(SdfBuildError::Kind::DegenerateMeshBound));
    }
    return box;
}

// The hierarchy is held by reference and must outlive the context. Boxes are stored in triangle
// order, so one index serves both lists.
SdfBuildContext::SdfBuildContext(const bvh::SdfBuildBvh& bvh, const Aabb3& root) : bvh_(bvh), root_(root) {
    triangle_boxes_.reserve(bvh.triangles().size());
    for (const Triangle& t : bvh.triangles()) {
        Aabb3 box;
        for (size_t i = 0; i < 3; ++i) {
            box.min[i] = std::min({t.a[i], t.b[i], t.c[i]});
            box.max[i] = std::max({t.a[i], t.b[i], t.c[i]});
        }
        triangle_boxes_.push_back(box);
    }
}

bool SdfBuildContext::overlaps_cell(uint32_t triangle, const Aabb3& cell) const {
    // A triangle that only touches a cell face does not count for the cell.
    const Aabb3& box = triangle_boxes_[triangle];
    // The cheap box test runs first, and its strict comparisons are what drop touching triangles,
    // since the exact test counts touching as overlap. A triangle spanning 1 to 2 on x misses a
    // cell spanning 0 to 1, because 1 < 1 is false.
    for (size_t i = 0; i < 3; ++i) {
        if (!(box.max[i] > cell.min[i] && box.min[i] < cell.max[i])) return false;
    }
    return bvh::triangle_aabb_overlaps(bvh_.triangles()[triangle], cell);
}

// Computes the list without storing it for this key, though the lookup of the parent may add
// ancestors to the cache. The recursion ends at depth 0, where all triangles are tested. Filtering
// keeps the ascending order.
CellTriangleOverlap SdfBuildContext::rebuild_cell_triangle_overlap(const MortonKey& key, const Aabb3& cell) {
    CellTriangleOverlap overlap;
    if (key.depth == 0) {
        for (uint32_t t = 0; t < bvh_.triangles().size(); ++t) {
            if (overlaps_cell(t, cell)) overlap.triangles.push_back(t);
        }
    } else {
        // A level takes one octal digit of the prefix: prefix 13 at depth 2 has the parent prefix
        // 1 at depth 1.
        const MortonKey parent{key.prefix / 8, uint8_t(key.depth - 1)};
        auto parent_box = morton_octree::leaf_bound(root_, kSdfMaxDepth, parent.prefix, parent.depth);
        if (!parent_box) velor_utils::fatal(kNoParent);
        const CellTriangleOverlap& parent_overlap = cell_triangle_overlap(parent, *parent_box);
        for (uint32_t t : parent_overlap.triangles) {
            if (overlaps_cell(t, cell)) overlap.triangles.push_back(t);
        }
    }
    overlap.any = !overlap.triangles.empty();
    return overlap;
}

// The returned reference survives later insertions, because unordered_map keeps its elements in
// place when it grows. A store() for the same key does change what it refers to.
const CellTriangleOverlap& SdfBuildContext::cell_triangle_overlap(const MortonKey& key, const Aabb3& cell) {
    if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    CellTriangleOverlap overlap = rebuild_cell_triangle_overlap(key, cell);
    const auto [at, inserted] = cache_.insert_or_assign(key, std::move(overlap));
    if (at == cache_.end()) velor_utils::fatal(kCacheMissing);
    return at->second;
}

void SdfBuildContext::store(const MortonKey& key, CellTriangleOverlap overlap) {
    cache_.insert_or_assign(key, std::move(overlap));
}

// Splits one leaf and stores the children's overlap lists straight away, so later lookups of those
// cells hit the cache. The result holds the children's indices in topology.leaves, which are good
// only until the leaves change again.
velor_utils::Result<Topology::ChildIndices, SdfBuildError> split_leaf_topology(Topology& topology, size_t leaf,
                                                                               SdfBuildContext& context) {
    if (leaf >= topology.leaves.size()) {
        return error(
            SdfBuildError(morton_octree::MortonOctreeError::leaf_index_out_of_bounds(leaf, topology.leaves.size())));
    }
    const MortonKey key = topology.leaves[leaf].key;
    auto cell = leaf_box(topology.root, key);
    if (!cell) return error(cell.error());
    const std::vector<uint32_t> parent = context.cell_triangle_overlap(key, *cell).triangles;
    auto children = topology.split_leaf_with<SdfBuildError>(
        leaf, [](const MortonKey&) -> velor_utils::Result<std::monostate, SdfBuildError> { return std::monostate{}; });
    if (!children) return error(children.error());
    // Children lie inside the split cell, so its own list is enough to test against. A child with
    // no triangles gets an empty list, which marks it as needing no refinement.
    for (size_t child : *children) {
        const MortonKey child_key = topology.leaves[child].key;
        auto child_cell = leaf_box(topology.root, child_key);
        if (!child_cell) return error(child_cell.error());
        CellTriangleOverlap overlap;
        for (uint32_t t : parent) {
            if (context.overlaps_cell(t, *child_cell)) overlap.triangles.push_back(t);
        }
        overlap.any = !overlap.triangles.empty();
        context.store(child_key, std::move(overlap));
    }
    return *children;
}

velor_utils::Result<void, SdfBuildError> balance_sdf_octree_grade_one(Topology& topology, SdfBuildContext& context) {
    // Balancing may split cells the surface does not touch. Using the same split function keeps
    // the cache filled for the cells created here too.
    return topology.balance_face_neighbors_with<SdfBuildError>(
        1, [&](Topology& tree, size_t leaf) { return split_leaf_topology(tree, leaf, context); });
}

velor_utils::Result<SdfOctreeData, SdfBuildError> build_sdf_octree_data(const MeshData& mesh,
                                                                        const std::optional<Vec3>& scale,
                                                                        const BakeOptions& options) {
    auto gathered = gather_triangles(mesh, scale);
    if (!gathered) return error(gathered.error());
    if (gathered->degenerate > 0) {
        const std::string samples = fmt::format("[{}]", fmt::join(gathered->samples, ", "));
        if (!mesh.name.empty()) {
            velor_log::warn(kLogTarget, kSkippedDegenerateNamed, mesh.name, gathered->degenerate, samples);
        } else {
            velor_log::warn(kLogTarget, kSkippedDegenerate, gathered->degenerate, samples);
        }
    }
    // The hierarchy needs at least one triangle, so this check must precede it. If all triangles
    // were degenerate, the error names the first of them.
    if (gathered->retained.empty()) {
        if (!gathered->samples.empty()) {
            return error(SdfBuildError(SdfBuildError::Kind::DegenerateTriangle, gathered->samples.front()));
        }
        return error(SdfBuildError(SdfBuildError::Kind::NoTriangles));
    }
    // The triangles are moved out here, so gathered->retained must not be read afterwards.
    const bvh::SdfBuildBvh hierarchy(std::move(gathered->retained));
    auto mesh_bound = scaled_mesh_bound(mesh.vertices, scale);
    if (!mesh_bound) return error(mesh_bound.error());
    Aabb3 root;
    for (size_t i = 0; i < 3; ++i) {
        // The margin is taken per axis and added on both sides: a mesh from 0 to 2 gets 0.2, hence
        // a root from -0.2 to 2.2. Cells therefore keep the proportions of the mesh box and need
        // not be cubes.
        const float margin = kRootMargin * (mesh_bound->max[i] - mesh_bound->min[i]);
        root.min[i] = mesh_bound->min[i] - margin;
        root.max[i] = mesh_bound->max[i] + margin;
    }
    SdfBuildContext context(hierarchy, root);
    if (auto valid = morton_octree::validate_root_bound(root); !valid) return error(SdfBuildError(valid.error()));
    // Seeds the cache with the root's list, from which deeper lists are filtered.
    context.cell_triangle_overlap(MortonKey{0, 0}, root);

    Topology topology{{morton_octree::MortonLeaf<std::monostate>{{}, MortonKey{0, 0}}}, root, kSdfMaxDepth};
    // The index stays put after a split, so the leaf then standing at i is examined before moving
    // on. The loop ends because leaves at depth 6 are not split.
    for (size_t i = 0; i < topology.leaves.size();) {
        const MortonKey key = topology.leaves[i].key;
        auto cell = leaf_box(root, key);
        if (!cell) return error(cell.error());
        // Depth 5 is the last that may split, which puts its children at kSdfMaxDepth.
        if (key.depth <= kSdfMaxRefineDepth && context.cell_triangle_overlap(key, *cell).any) {
            auto split = split_leaf_topology(topology, i, context);
            if (!split) return error(split.error());
        } else {
            ++i;
        }
    }
    // Must come before corners are registered, since balancing replaces leaves and the new ones
    // would have no corners.
    if (auto balanced = balance_sdf_octree_grade_one(topology, context); !balanced) return error(balanced.error());

    const Vec3 extent = root.max - root.min;
    // There are 64 finest cells along an axis, so a root 2.4 wide has corners 0.0375 apart.
    const float cells = float(1u << kSdfMaxDepth);
    GridVertexTable table(root.min, Vec3{{extent[0] / cells, extent[1] / cells, extent[2] / cells}}, kSdfMaxDepth);
    for (const auto& leaf : topology.leaves) {
        if (auto registered = table.register_leaf(leaf.key); !registered) return error(registered.error());
    }
    // Filling has to follow the registration of all leaves and precede into_leaf_builder, which
    // fails on a vertex without a distance.
    table.fill(hierarchy, options.fill_pieces);
    auto leaves = std::move(table).into_leaf_builder(std::move(topology));
    if (!leaves) return error(leaves.error());
    auto octree = morton_octree::MortonOctree<CornerValues>::from_leaves(root, kSdfMaxDepth, std::move(leaves->leaves));
    if (!octree) return error(SdfBuildError(octree.error()));
    return SdfOctreeData{std::move(*octree), *mesh_bound};
}

// The matrix is applied to a copy, leaving the caller's mesh alone; the copy keeps the name used
// in warnings. There is no translation part.
velor_utils::Result<SdfOctreeData, SdfBuildError> build_sdf_octree_data_with_transform(
    const MeshData& mesh, const std::optional<ColumnMatrix3>& transform, const BakeOptions& options) {
    if (!transform) return build_sdf_octree_data(mesh, std::nullopt, options);
    const ColumnMatrix3& m = *transform;
    MeshData copy = mesh;
    for (auto& v : copy.vertices) {
        // The old coordinates are saved because v is overwritten. With m = {0,1,0, -1,0,0, 0,0,1},
        // the vertex (1,0,0) becomes (0,1,0), a quarter turn about z.
        const float x = v[0], y = v[1], z = v[2];
        v = {m[0] * x + m[3] * y + m[6] * z, m[1] * x + m[4] * y + m[7] * z, m[2] * x + m[5] * y + m[8] * z};
    }
    return build_sdf_octree_data(copy, std::nullopt, options);
}

}  // namespace velorin_sdf_cooking::builder
