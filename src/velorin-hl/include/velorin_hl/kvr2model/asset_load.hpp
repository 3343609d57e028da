#pragma once
// What the asset loader hands the compiler: one loaded source per mesh asset
// (in the loader's order), the meshes read from each file or buffer by source
// key, the height fields, and the World's materials and textures.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common_compiler/mesh/in_file_mesh_set.hpp"
#include "korvane_scene_descriptor/mesh.hpp"
#include "korvane_scene_descriptor/visuals/material.hpp"
#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velorin_core/model/hfield.hpp"

namespace velorin_hl::kvr2model {

using korvane_scene_descriptor::mesh::AssetPath;
using korvane_scene_descriptor::mesh::MeshCollisionCookPolicy;
using korvane_scene_descriptor::tools::affine_trans::AffineTransform;

// One mesh of a source with its material and the textures that material uses.
using InFileMeshMaterial = common_compiler::mesh::RenderMeshBundle;

// A mesh asset with its source resolved to a key of the meshes-by-source map.
struct LoadedMeshSource {
    std::string name;  // the mesh asset's name
    AssetPath source;  // a file path, or the in-memory key named after the asset
    AffineTransform transform;
    MeshCollisionCookPolicy collision_cooking = MeshCollisionCookPolicy::Default;
    std::set<std::string> using_meshes;  // empty: every mesh of the source (always so for a buffer)
};

// Source keys compare file paths component by component ("a//b" is "a/b"),
// memory keys by name, and the optional sub-names as they are; a file never
// equals a memory key.
struct SourceKeyEqual {
    bool operator()(const AssetPath& a, const AssetPath& b) const;
};
struct SourceKeyHash {
    size_t operator()(const AssetPath& key) const;
};

using MeshesBySource = std::unordered_map<AssetPath, std::vector<InFileMeshMaterial>, SourceKeyHash, SourceKeyEqual>;

struct AssetLoadOutput {
    std::vector<LoadedMeshSource> mesh_sources;
    velorin_core::model::hfield::HFieldAssets hfields;  // passed through to the model
    MeshesBySource meshes_by_source;                    // holds every source key of mesh_sources
    std::map<std::string, korvane_scene_descriptor::visuals::Material> materials;
    std::map<std::string, korvane_scene_descriptor::visuals::Texture> textures;
};

}  // namespace velorin_hl::kvr2model
