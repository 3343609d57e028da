/*
 * Reduces a canonical mesh to roughly 15% of its indices with meshoptimizer and returns it as a
 * new mesh. Attributes are packed into one interleaved vertex buffer, the index buffer is
 * simplified and reordered, and the surviving vertices are unpacked again. Attributes missing from
 * the input stay missing in the output.
 */
#include "velorin_mesh_cooking/toolkit/meshopt.hpp"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>

#include "velor_utils/fatal.hpp"

namespace velorin_mesh_cooking::toolkit::meshopt::meshopt_impl {

namespace {

// Texture coordinate at byte 0, position at 8, normal at 20, tangent at 32.
struct Vertex {
    float uv[2];
    float position[3];
    float normal[3];
    float tangent[4];
};
static_assert(sizeof(Vertex) == 48);

}  // namespace

size_t target_index_count(size_t index_count) {
    // The target is rounded down to whole triangles: 36 indices give 5.4, then 5, then 3. Very
    // small inputs reach 0, as 12 indices do.
    const size_t target = size_t(float(index_count) * 0.15f);
    return std::min(target - target % 3, index_count);
}

canonical_mesh::CanonicalMesh simplify(const canonical_mesh::CanonicalMesh& mesh) {
    // The index buffer is built from the triangle list, so a mesh without one stops here.
    if (!mesh.triangles) velor_utils::fatal("canonical mesh simplification requires explicit triangles");
    const size_t count = mesh.vertices.size();
    std::vector<Vertex> vertices(count);
    for (size_t v = 0; v < count; ++v) {
        Vertex& out = vertices[v];
        // Attributes the mesh lacks stay zero in the buffer and are not copied out at the end.
        std::memset(&out, 0, sizeof(out));
        for (int k = 0; k < 3; ++k) out.position[k] = mesh.vertices[v][size_t(k)];
        if (mesh.texcoord)
            for (int k = 0; k < 2; ++k) out.uv[k] = (*mesh.texcoord)[v][size_t(k)];
        if (mesh.normal)
            for (int k = 0; k < 3; ++k) out.normal[k] = (*mesh.normal)[v][size_t(k)];
        if (mesh.tangents)
            for (int k = 0; k < 4; ++k) out.tangent[k] = (*mesh.tangents)[v][size_t(k)];
    }
    std::vector<uint32_t> indices;
    indices.reserve(mesh.triangles->size() * 3);
    for (const auto& t : *mesh.triangles) indices.insert(indices.end(), {t[0], t[1], t[2]});

    // An empty vector has no element 0 to point into.
    const float* positions = vertices.empty() ? nullptr : vertices[0].position;
    std::vector<uint32_t> simplified(indices.size());
    // The index target is a goal, not a promise: the error limit of 0.001, relative to the mesh
    // extents, can stop the reduction earlier. The returned count trims the buffer.
    simplified.resize(meshopt_simplify(simplified.data(), indices.data(), indices.size(), positions, count,
                                       sizeof(Vertex), target_index_count(indices.size()), 0.001f, 0, nullptr));
    meshopt_optimizeVertexCache(simplified.data(), simplified.data(), simplified.size(), count);
    // Overdraw ordering expects indices already ordered for the vertex cache, and a threshold of
    // 1.0 asks it not to give up cache efficiency.
    meshopt_optimizeOverdraw(simplified.data(), simplified.data(), simplified.size(), positions, count, sizeof(Vertex),
                             1.0f);
    // This must come last, since it lays out vertices in the order the final indices first use
    // them. It rewrites the indices to match and drops unreferenced vertices, hence the resize to
    // the returned count.
    const size_t kept = meshopt_optimizeVertexFetch(vertices.data(), simplified.data(), simplified.size(),
                                                    vertices.data(), count, sizeof(Vertex));
    vertices.resize(kept);

    canonical_mesh::CanonicalMesh out;
    out.name = "simplified:" + mesh.name;
    for (const Vertex& v : vertices) out.vertices.push_back({{v.position[0], v.position[1], v.position[2]}});
    if (mesh.texcoord) {
        out.texcoord.emplace();
        for (const Vertex& v : vertices) out.texcoord->push_back({{v.uv[0], v.uv[1]}});
    }
    if (mesh.normal) {
        out.normal.emplace();
        for (const Vertex& v : vertices) out.normal->push_back({{v.normal[0], v.normal[1], v.normal[2]}});
    }
    if (mesh.tangents) {
        out.tangents.emplace();
        for (const Vertex& v : vertices)
            out.tangents->push_back({{v.tangent[0], v.tangent[1], v.tangent[2], v.tangent[3]}});
    }
    out.triangles.emplace();
    for (size_t i = 0; i + 2 < simplified.size(); i += 3)
        out.triangles->push_back({{simplified[i], simplified[i + 1], simplified[i + 2]}});
    // The input's bounds are carried over, not recomputed, so they may be wider than the remaining
    // vertices.
    out.bounds = mesh.bounds;
    return out;
}

}  // namespace velorin_mesh_cooking::toolkit::meshopt::meshopt_impl
