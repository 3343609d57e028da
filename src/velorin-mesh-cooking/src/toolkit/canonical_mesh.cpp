/*
 * Appends a mesh's triangle corners to a point list after applying, in this order, a row-major
 * matrix, a translation, a quaternion rotation and a position.
 */
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_mesh_cooking::toolkit::canonical_mesh {

// The quaternion is given as x, y, z, w and must have unit length, as it is not normalized here.
// Points are added to out without clearing it, three per triangle, with shared vertices repeated.
void CanonicalMesh::transformed_triangle_points(const std::array<float, 9>& m, const Vec3f& translation,
                                                const std::array<float, 4>& q, const Vec3f& position,
                                                std::vector<Vec3f>& out) const {
    auto map = [&](const Vec3f& v) {
        const Vec3f a{m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + translation[0],
                      m[3] * v[0] + m[4] * v[1] + m[5] * v[2] + translation[1],
                      m[6] * v[0] + m[7] * v[1] + m[8] * v[2] + translation[2]};
        // v' = v + 2w(q × v) + 2 q × (q × v)
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        // With q = (0, 0, 1, 0), a half turn about z, the point (1, 0, 0) gives t = (0, 2, 0) and
        // ends at (-1, 0, 0).
        const Vec3f t{2.0f * (y * a[2] - z * a[1]), 2.0f * (z * a[0] - x * a[2]), 2.0f * (x * a[1] - y * a[0])};
        return Vec3f{a[0] + w * t[0] + (y * t[2] - z * t[1]) + position[0],
                     a[1] + w * t[1] + (z * t[0] - x * t[2]) + position[1],
                     a[2] + w * t[2] + (x * t[1] - y * t[0]) + position[2]};
    };
    // Without a triangle list no points are added, even if there are vertices.
    if (!triangles) return;
    for (const Triangle& triangle : *triangles) {
        for (uint32_t index : triangle) {
            if (index >= vertices.size()) velor_utils::fatal("canonical mesh triangle index out of range");
            out.push_back(map(vertices[index]));
        }
    }
}

}  // namespace velorin_mesh_cooking::toolkit::canonical_mesh
