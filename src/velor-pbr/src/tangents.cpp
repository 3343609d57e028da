/*
 * Derives a tangent frame for each vertex of an indexed triangle mesh, and flips a mesh so that
 * its triangles face the other way. compute_tangents first gathers sums over the triangles and
 * then makes each sum perpendicular to the vertex normal, so positions, texture coordinates and
 * unit normals must already be in place.
 */
#include <cmath>
#include <utility>
#include <vector>

#include "velor_pbr/scene.hpp"

namespace velor_pbr {
namespace {

using korvane_math::cross;
using korvane_math::dot;

Vec3 vec(const std::array<float, 3>& a) { return Vec3{{a[0], a[1], a[2]}}; }

}  // namespace

// Lengyel's method: the tangent and bitangent of each triangle from its edge
// and texture-coordinate differences, summed at its corners.
void compute_tangents(MeshData& mesh) {
    std::vector<Vec3> tangent(mesh.vertices.size(), Vec3::zero());
    std::vector<Vec3> bitangent(mesh.vertices.size(), Vec3::zero());
    // Written as k + 2 < size so that an empty or short index list can't wrap around; leftover
    // indices are ignored.
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        const uint32_t i[3] = {mesh.indices[k], mesh.indices[k + 1], mesh.indices[k + 2]};
        const Vertex& a = mesh.vertices[i[0]];
        const Vertex& b = mesh.vertices[i[1]];
        const Vertex& c = mesh.vertices[i[2]];
        const Vec3 e1 = vec(b.position) - vec(a.position);
        const Vec3 e2 = vec(c.position) - vec(a.position);
        const float du1 = b.uv[0] - a.uv[0], dv1 = b.uv[1] - a.uv[1];
        const float du2 = c.uv[0] - a.uv[0], dv2 = c.uv[1] - a.uv[1];
        const float det = du1 * dv2 - du2 * dv1;
        // Triangles whose texture coordinates span no area have no tangent direction and would
        // divide by zero.
        if (std::fabs(det) < 1e-12f) continue;
        const float r = 1.0f / det;
        const Vec3 t = r * (dv2 * e1 - dv1 * e2);
        const Vec3 s = r * (du1 * e2 - du2 * e1);
        for (uint32_t v : i) {
            tangent[v] += t;
            bitangent[v] += s;
        }
    }
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
        Vertex& vertex = mesh.vertices[v];
        const Vec3 n = vec(vertex.normal);
        // Removes the part along the normal, which is exact only for a normal of length 1.
        Vec3 t = tangent[v] - dot(n, tangent[v]) * n;
        float length = korvane_math::norm(t);
        // The negated comparison also sends a NaN length to the fallback.
        if (!(length > 1e-12f)) {
            // Any direction across the normal: the axis it leans on least.
            const Vec3 axis = std::fabs(n[0]) < 0.9f ? Vec3{{1, 0, 0}} : Vec3{{0, 1, 0}};
            t = axis - dot(n, axis) * n;
            length = korvane_math::norm(t);
        }
        t = (1.0f / length) * t;
        // The fourth component lets the bitangent be rebuilt as cross(n, t) times the sign.
        // Vertices without a bitangent sum get 1.
        const float handedness = dot(cross(n, t), bitangent[v]) < 0.0f ? -1.0f : 1.0f;
        vertex.tangent = {t[0], t[1], t[2], handedness};
    }
    mesh.has_tangents = true;
}

// Works on its own copy. Indices 0, 1, 2 become 0, 2, 1, and normals stay as they are.
MeshData turned_over(MeshData mesh) {
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    for (Vertex& v : mesh.vertices) v.tangent[3] = -v.tangent[3];
    return mesh;
}

}  // namespace velor_pbr
