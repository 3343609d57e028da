#pragma once
// Small meshes the cooking tests share.

#include <cstdint>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"

namespace velorin_mesh_cooking::testing {

using korvane_scene_descriptor::mesh::MeshData;
using Triangle = korvane_scene_descriptor::Vector<std::uint32_t, 3>;
using Vec3f = korvane_scene_descriptor::Vec3;

// The box [0, size]^3 as eight shared corners and twelve triangles.
inline MeshData cube(float size = 1.0f, std::string name = "cube") {
    MeshData mesh;
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({i & 4 ? size : 0.0f, i & 2 ? size : 0.0f, i & 1 ? size : 0.0f});
    mesh.triangles = std::vector<Triangle>{{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                           {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    mesh.name = std::move(name);
    return mesh;
}

// A canonical mesh over the given points, its bounds computed, no triangles needed.
inline toolkit::canonical_mesh::CanonicalMesh canonical_points(std::vector<Vec3f> points, std::string name = "m") {
    toolkit::canonical_mesh::CanonicalMesh mesh;
    mesh.name = std::move(name);
    mesh.bounds = {points.front(), points.front()};
    for (const Vec3f& p : points) {
        for (size_t i = 0; i < 3; ++i) {
            mesh.bounds.min[i] = std::min(mesh.bounds.min[i], p[i]);
            mesh.bounds.max[i] = std::max(mesh.bounds.max[i], p[i]);
        }
    }
    mesh.vertices = std::move(points);
    mesh.triangles = std::vector<Triangle>{{0, 1, 2}};
    return mesh;
}

}  // namespace velorin_mesh_cooking::testing
