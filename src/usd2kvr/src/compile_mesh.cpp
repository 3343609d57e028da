// USD meshes into mesh assets: fan triangulation with the topology checked,
// one asset per material subset and one for the faces no subset claims, each
// with its own compact vertex list, all keyed by content so that prims
// sharing a source share assets.

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "compile_geom_types.hpp"

namespace usd2kvr::compile {

inline constexpr const char kMissingSource[] = "missing mesh source {}";
inline constexpr const char kMissingPoints[] = "mesh {} is missing points";
inline constexpr const char kMissingCounts[] = "mesh {} is missing faceVertexCounts";
inline constexpr const char kMissingIndices[] = "mesh {} is missing faceVertexIndices";
inline constexpr const char kEmpty[] = "empty mesh {}: topology and points must be non-empty";
inline constexpr const char kNegativeCount[] = "negative faceVertexCounts value on mesh {}";
inline constexpr const char kCountsOverflow[] = "faceVertexCounts overflows on mesh {}";
inline constexpr const char kCountsMismatch[] = "faceVertexCounts does not cover faceVertexIndices on mesh {}";
inline constexpr const char kNoTriangles[] = "empty mesh {}: no triangles after triangulation";
inline constexpr const char kSubsetOutOfRange[] = "GeomSubset face index {} is out of range for mesh {}";
inline constexpr const char kSubsetOverlap[] = "overlapping GeomSubset face index {} on mesh {}";
inline constexpr const char kCountsExceed[] = "faceVertexCounts exceeds faceVertexIndices on mesh {}";
inline constexpr const char kNegativeIndex[] = "negative faceVertexIndices value on mesh {}";
inline constexpr const char kIndexOutOfRange[] = "faceVertexIndices value {} is out of range for mesh {} with {} points";
inline constexpr const char kIndexExceedsU32[] = "faceVertexIndices value {} exceeds u32 on mesh {}";
inline constexpr const char kTrailing[] = "faceVertexIndices has trailing values on mesh {}";
inline constexpr const char kTooManyVertices[] = "submesh {} has too many vertices for u32 indices";
inline constexpr const char kVertexOutOfRange[] = "mesh vertex index {} is out of range for mesh {}";
inline constexpr const char kEmptySubset[] = "GeomSubset {} produces an empty mesh on {}";

namespace {

using korvane_usd_scene::fail;
using korvane_usd_scene::Result;
using graph::schema::physics::UsdMeshApproximation;

// The vertices are the source points in their original order, and face_triangles has one entry per
// source face, so subset face indices can be used on it directly. Face counts {4, 3} give the
// ranges {0, 2} and {2, 3}.
struct MeshBuildData {
    kvr::mesh::MeshData mesh;
    std::vector<std::pair<std::size_t, std::size_t>> face_triangles;  // half-open ranges
};

// The length prefix keeps joined strings distinct: "ab" and "c" give "2:ab1:c", while "a" and "bc"
// give "1:a2:bc".
std::string sized(const std::string& text) { return fmt::format("{}:{}", text.size(), text); }

// Checks the counts and the subsets, and appends the faces no subset claims to remainder in
// ascending order; the caller passes it in empty. The vertex indices themselves are checked in
// triangulate, which runs only when an asset has to be built.
Result<void> validate(const graph::schema::geom::UsdMesh& m, const std::string& key,
                      const std::vector<const graph::schema::geom::UsdGeomSubset*>& subsets,
                      std::vector<std::uint64_t>& remainder) {
    if (!m.points) return fail(fmt::format(kMissingPoints, key));
    if (!m.face_vertex_counts) return fail(fmt::format(kMissingCounts, key));
    if (!m.face_vertex_indices) return fail(fmt::format(kMissingIndices, key));
    if (m.points->empty() || m.face_vertex_counts->empty() || m.face_vertex_indices->empty())
        return fail(fmt::format(kEmpty, key));
    std::uint64_t sum = 0;
    bool any_polygon = false;
    for (const std::int64_t c : *m.face_vertex_counts) {
        if (c < 0) return fail(fmt::format(kNegativeCount, key));
        // Compares against the room left before adding, since an unsigned sum would wrap silently
        // and could then match the index count by accident.
        if (std::uint64_t(c) > std::numeric_limits<std::uint64_t>::max() - sum) return fail(fmt::format(kCountsOverflow, key));
        sum += std::uint64_t(c);
        // A face needs three corners to give a triangle, so counts such as {2, 1} may add up
        // correctly and still be refused below.
        any_polygon = any_polygon || c > 2;
    }
    if (sum != m.face_vertex_indices->size()) return fail(fmt::format(kCountsMismatch, key));
    if (!any_polygon) return fail(fmt::format(kNoTriangles, key));
    // With no subsets the remainder stays empty, and compile_mesh then adds no piece geometry;
    // only the whole mesh can be stored.
    if (subsets.empty()) return {};
    const std::size_t faces = m.face_vertex_counts->size();
    std::vector<bool> marked(faces, false);
    for (const auto* s : subsets) {
        for (const std::uint64_t f : s->face_indices) {
            if (f >= faces) return fail(fmt::format(kSubsetOutOfRange, f, key));
            // A face listed twice within one subset is reported as an overlap too.
            if (marked[f]) return fail(fmt::format(kSubsetOverlap, f, key));
            marked[f] = true;
        }
    }
    for (std::size_t f = 0; f < faces; ++f) if (!marked[f]) remainder.push_back(f);
    return {};
}

// Splits each face into a fan around its first corner, so n corners give n - 2 triangles: the quad
// 4, 5, 6, 7 becomes (4, 5, 6) and (4, 6, 7). Expects points, counts and indices to be present,
// which validate has established.
Result<MeshBuildData> triangulate(const graph::schema::geom::UsdMesh& m, const std::string& key) {
    MeshBuildData out;
    const auto& points = *m.points;
    const auto& indices = *m.face_vertex_indices;
    out.mesh.vertices.reserve(points.size());
    for (const auto& p : points) out.mesh.vertices.push_back(kvr::Vec3{{p[0], p[1], p[2]}});
    std::vector<kvr::Vector<std::uint32_t, 3>> triangles;
    std::size_t cursor = 0;
    for (const std::int64_t count : *m.face_vertex_counts) {
        if (count < 0) return fail(fmt::format(kNegativeCount, key));
        // The cursor never passes the end of the indices, because each face is checked before it
        // advances; the subtraction therefore cannot wrap.
        if (std::uint64_t(count) > indices.size() - cursor) return fail(fmt::format(kCountsExceed, key));
        std::vector<std::uint32_t> face;
        for (std::size_t i = 0; i < std::size_t(count); ++i) {
            const std::int64_t v = indices[cursor + i];
            if (v < 0) return fail(fmt::format(kNegativeIndex, key));
            // The index is compared as 64 bits before it is narrowed, so a large value cannot turn
            // into a small valid one. The u32 check below matters only for meshes with more than
            // 2^32 points.
            if (std::uint64_t(v) >= points.size()) return fail(fmt::format(kIndexOutOfRange, v, key, points.size()));
            if (std::uint64_t(v) > std::numeric_limits<std::uint32_t>::max()) return fail(fmt::format(kIndexExceedsU32, v, key));
            face.push_back(std::uint32_t(v));
        }
        const std::size_t first = triangles.size();
        for (std::size_t i = 2; i < face.size(); ++i) triangles.push_back({{face[0], face[i - 1], face[i]}});
        // Recorded for faces with fewer than three corners as well, as an empty range. Skipping
        // them would shift every later face against the subset indices.
        out.face_triangles.emplace_back(first, triangles.size());
        cursor += std::size_t(count);
    }
    if (cursor != indices.size()) return fail(fmt::format(kTrailing, key));
    if (triangles.empty()) return fail(fmt::format(kNoTriangles, key));
    out.mesh.triangles = std::move(triangles);
    // Texture coordinates are kept only when there is exactly one per point. A cube with 8 points
    // and 24 per-corner coordinates gets none.
    if (m.texcoords && m.texcoords->size() == points.size()) {
        std::vector<kvr::Vector<float, 2>> uv;
        uv.reserve(points.size());
        for (const auto& t : *m.texcoords) uv.push_back({{t[0], t[1]}});
        out.mesh.texcoord = std::move(uv);
    }
    out.mesh.name = key;
    if (auto ok = out.mesh.validate(); !ok) return fail(ok.error());
    return out;
}

// Builds a mesh from the chosen faces, renumbering vertices in order of first use. Triangles (7,
// 2, 9) and (7, 9, 4) give used = {7, 2, 9, 4} and become (0, 1, 2) and (0, 2, 3).
Result<kvr::mesh::MeshData> submesh_data(const MeshBuildData& build, const std::string& name,
                                         const std::vector<std::uint64_t>& faces, const std::string& source) {
    kvr::mesh::MeshData out;
    // The largest u32 marks a vertex that has no new number yet. The size check in the loop keeps
    // that value from being handed out as a real index.
    std::vector<std::uint32_t> remap(build.mesh.vertices.size(), std::numeric_limits<std::uint32_t>::max());
    std::vector<std::uint32_t> used;
    std::vector<kvr::Vector<std::uint32_t, 3>> triangles;
    const auto& all = *build.mesh.triangles;
    for (const std::uint64_t f : faces) {
        if (f >= build.face_triangles.size()) return fail(fmt::format(kSubsetOutOfRange, f, source));
        for (std::size_t t = build.face_triangles[f].first; t < build.face_triangles[f].second; ++t) {
            kvr::Vector<std::uint32_t, 3> mapped{};
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t v = all[t][k];
                if (v >= remap.size()) return fail(fmt::format(kVertexOutOfRange, v, source));
                if (remap[v] == std::numeric_limits<std::uint32_t>::max()) {
                    if (used.size() >= std::numeric_limits<std::uint32_t>::max())
                        return fail(fmt::format(kTooManyVertices, name));
                    remap[v] = std::uint32_t(used.size());
                    used.push_back(v);
                }
                mapped[k] = remap[v];
            }
            triangles.push_back(mapped);
        }
    }
    // Reached when all the chosen faces have fewer than three corners, even if other faces of the
    // mesh do give triangles.
    if (triangles.empty()) return fail(fmt::format(kEmptySubset, name, source));
    for (const std::uint32_t v : used) out.vertices.push_back(build.mesh.vertices[v]);
    // Walks used in the same order as the vertices above, so each coordinate stays with its
    // vertex.
    if (build.mesh.texcoord) {
        std::vector<kvr::Vector<float, 2>> uv;
        for (const std::uint32_t v : used) uv.push_back((*build.mesh.texcoord)[v]);
        out.texcoord = std::move(uv);
    }
    out.triangles = std::move(triangles);
    out.name = name;
    if (auto ok = out.validate(); !ok) return fail(ok.error());
    return out;
}

// An absent approximation equals neither enumerator and so gives the Default policy, as does any
// approximation other than the two named. An asset already stored under the key is replaced.
void add_mesh_asset(kvr::assets::AssetSpecs& assets, const std::string& key, kvr::mesh::MeshData data,
                    std::optional<UsdMeshApproximation> approximation) {
    kvr::mesh::MeshAsset asset;
    asset.source = kvr::mesh::mesh_source::Buffer{std::move(data)};
    asset.collision_cooking = approximation == UsdMeshApproximation::ConvexDecomposition ? kvr::mesh::MeshCollisionCookPolicy::ConvexDecomposition
                              : approximation == UsdMeshApproximation::Sdf ? kvr::mesh::MeshCollisionCookPolicy::Sdf
                                                                          : kvr::mesh::MeshCollisionCookPolicy::Default;
    assets.meshes.insert_or_assign(key, std::move(asset));
}

// Derives the geometry that shows one piece of the mesh. Whatever the base has and is not
// overwritten here carries over; collision masks, margin and mass are cleared so that the pieces
// neither collide nor add weight.
kvr::multibody::geom::Geometry visual_mesh_geom(const kvr::multibody::geom::Geometry& base,
                                                const graph::schema::geom::UsdGeometry& geometry, const std::string& name,
                                                const std::string& key, std::optional<std::string> material) {
    kvr::multibody::geom::Geometry out = base;
    out.name = name;
    out.shape = kvr::multibody::geom::ShapeType::Mesh;
    out.mesh = key;
    out.visual.material = std::move(material);
    out.visual.color = std::nullopt;
    out.visual.group = geometry.visible ? 0 : 3;
    out.margin = 0.0f;
    // Read from the base, since the masks of the copy are cleared next. A base that took part in
    // collisions has its physics material replaced by the default one with zero density; otherwise
    // the base's own is kept.
    const bool collided = base.collision_mask.collide_group != 0 || base.collision_mask.collide_with != 0;
    out.collision_mask = {0, 0};
    out.inertial = {};
    out.inertial.mass = 0.0f;
    if (collided) {
        out.physics_material = default_physics_material();
        out.physics_material.density = 0.0f;
    }
    return out;
}

}  // namespace

// Checks the source, triangulates it if an asset is missing, then adds one geometry per subset and
// one for the remainder. Assets are shared through their keys, but the geometries are appended on
// every call, because each prim needs its own.
Result<void> compile_mesh(const MeshCompile& compile, const graph::SceneGraph& graph, CompileContext& context) {
    const auto& geometry = *compile.geometry;
    const std::string& source = std::get<graph::schema::geom::Mesh>(geometry.kind).source;
    const auto* mesh = graph.meshes.find(source);
    if (!mesh) return fail(fmt::format(kMissingSource, source));
    std::vector<const graph::schema::geom::UsdGeomSubset*> subsets;
    // Subsets without faces are dropped here; they would otherwise end in the empty-subset error.
    for (const auto& s : geometry.subsets) if (!s.face_indices.empty()) subsets.push_back(&s);
    std::vector<const graph::schema::geom::UsdGeomSubset*> by_source = subsets;
    // Only this copy is sorted, so that the remainder key does not depend on subset order: the
    // same subsets listed as a, b or b, a leave the same faces over. The unsorted list keeps its
    // order, which subset_keys follows index by index.
    std::sort(by_source.begin(), by_source.end(), [](const auto* a, const auto* b) { return a->source < b->source; });
    std::string remainder_key = "mesh-remainder:" + sized(source);
    for (const auto* s : by_source) remainder_key += sized(s->source);
    std::vector<std::string> subset_keys;
    // For source "/M" and subset "/M/a" the key is "mesh-subset:2:/M4:/M/a".
    for (const auto* s : subsets) subset_keys.push_back("mesh-subset:" + sized(source) + sized(s->source));
    auto& meshes = context.assets.meshes;
    const bool need_whole = compile.whole_geometry_added && compile.whole_key && !meshes.contains(*compile.whole_key);
    const bool need_subsets = std::any_of(subset_keys.begin(), subset_keys.end(), [&](const auto& k) { return !meshes.contains(k); });
    std::vector<std::uint64_t> remainder;
    // Runs even when every asset is already stored, because the remainder it fills decides below
    // whether a geometry is added for the unclaimed faces.
    if (auto ok = validate(*mesh, source, subsets, remainder); !ok) return ok;
    std::optional<MeshBuildData> build;
    // Triangulation is skipped when all needed assets exist. The condition covers each later use
    // of *build, so a new use needs its own term here.
    if (need_subsets || need_whole || (!remainder.empty() && !meshes.contains(remainder_key))) {
        KORVANE_USD_TRY(built, triangulate(*mesh, source));
        build = std::move(built);
    }
    for (std::size_t i = 0; i < subsets.size(); ++i) {
        const std::string& key = subset_keys[i];
        // Tested again for each subset, since an earlier one with the same source may have just
        // stored the asset.
        if (!meshes.contains(key)) {
            KORVANE_USD_TRY(data, submesh_data(*build, key, subsets[i]->face_indices, source));
            add_mesh_asset(context.assets, key, std::move(data), std::nullopt);
        }
        // Only the subset's own binding counts: without one the piece gets no material, and the
        // binding of the mesh is used for the remainder alone.
        const auto material = subsets[i]->material_binding ? visual_material_key(graph, subsets[i]->material_binding->material)
                                                           : std::nullopt;
        context.append_geometry(compile.rigid_ancestor,
                                visual_mesh_geom(compile.base_geometry, geometry, subsets[i]->path, key, material));
    }
    if (!remainder.empty()) {
        if (!meshes.contains(remainder_key)) {
            KORVANE_USD_TRY(data, submesh_data(*build, remainder_key, remainder, source));
            add_mesh_asset(context.assets, remainder_key, std::move(data), std::nullopt);
        }
        const auto material =
            geometry.material_binding ? visual_material_key(graph, geometry.material_binding->material) : std::nullopt;
        context.append_geometry(compile.rigid_ancestor,
                                visual_mesh_geom(compile.base_geometry, geometry, geometry.path, remainder_key, material));
    }
    // Stores the asset only and appends no geometry for it. Unlike the pieces, the whole mesh
    // keeps all source points, used or not, and carries the requested cooking approximation.
    if (need_whole) {
        kvr::mesh::MeshData whole = build->mesh;
        whole.name = *compile.whole_key;
        add_mesh_asset(context.assets, *compile.whole_key, std::move(whole), compile.cooking_approximation);
    }
    return {};
}

}  // namespace usd2kvr::compile
