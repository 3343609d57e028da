#pragma once
// Loader answers for the compiler's tests: mesh assets held in memory, each
// with the meshes of its source.

#include <string>
#include <utility>
#include <vector>

#include "velorin_hl/kvr2model/asset_load.hpp"

namespace velorin_hl::testing {

using Tri = korvane_scene_descriptor::Vector<uint32_t, 3>;

// The box [0, size]^3 shifted by offset along x.
inline korvane_scene_descriptor::mesh::MeshData cube(std::string name, float size = 1.0f, float offset = 0.0f) {
    korvane_scene_descriptor::mesh::MeshData mesh;
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back({(i & 4 ? size : 0.0f) + offset, i & 2 ? size : 0.0f, i & 1 ? size : 0.0f});
    }
    mesh.triangles = std::vector<Tri>{{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                      {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    mesh.name = std::move(name);
    return mesh;
}

// One memory source per asset, holding the given meshes.
inline kvr2model::AssetLoadOutput loaded_in_memory(
    std::vector<std::pair<std::string, std::vector<korvane_scene_descriptor::mesh::MeshData>>> assets) {
    kvr2model::AssetLoadOutput loaded;
    for (auto& [name, meshes] : assets) {
        const kvr2model::AssetPath key{kvr2model::AssetPath::Memory{name}, std::nullopt};
        auto& list = loaded.meshes_by_source[key];
        for (auto& mesh : meshes) list.push_back({std::move(mesh), std::nullopt, {}});
        kvr2model::LoadedMeshSource source;
        source.name = name;
        source.source = key;
        loaded.mesh_sources.push_back(std::move(source));
    }
    return loaded;
}

}  // namespace velorin_hl::testing
