#pragma once
// The closed axis-aligned cube [lo, hi]^3 as eight corners and twelve triangles.

#include "korvane_scene_descriptor/mesh.hpp"

namespace velorin_sdf_cooking::testing {

inline korvane_scene_descriptor::mesh::MeshData cube_mesh(float lo = 0.0f, float hi = 1.0f) {
    korvane_scene_descriptor::mesh::MeshData mesh;
    for (int i = 0; i < 8; ++i) mesh.vertices.push_back({i & 4 ? hi : lo, i & 2 ? hi : lo, i & 1 ? hi : lo});
    mesh.triangles = std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>>{
        {0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
        {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    mesh.name = "cube";
    return mesh;
}

}  // namespace velorin_sdf_cooking::testing
