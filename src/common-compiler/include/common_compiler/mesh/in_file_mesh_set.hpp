#pragma once
// What a mesh-file reader delivers for one file: the file's meshes under
// unique names, each with the name of its material, and the materials and
// textures the file defines.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/mesh.hpp"
#include "korvane_scene_descriptor/visuals/material.hpp"
#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh {

using korvane_scene_descriptor::mesh::MeshData;
using korvane_scene_descriptor::visuals::Material;
using korvane_scene_descriptor::visuals::Texture;

inline constexpr const char kMaterialNotFound[] = "Material `{}` not found in {}";
inline constexpr const char kTextureNotFound[] = "Texture `{}` not found in {}";

struct InFileMesh {
    MeshData mesh;
    std::optional<std::string> material;
};

// A mesh with its resolved material and the textures that material uses.
struct RenderMeshBundle {
    MeshData mesh;
    std::optional<Material> material;
    std::vector<Texture> textures;  // base colour texture first, then the layers' in layer order
};

struct InFileMeshSet {
    std::string name;  // the file path as text; "0" for an STL file
    tsl::ordered_map<std::string, InFileMesh> meshes;
    std::unordered_map<std::string, Material> materials;
    std::unordered_map<std::string, Texture> textures;

    // One mesh under its own name, without material.
    static InFileMeshSet from_raw_mesh(MeshData mesh);

    // Each mesh with a copy of its material and textures, in mesh order; a
    // material or texture name the set does not hold is an error.
    static velor_utils::Result<std::vector<std::pair<std::string, RenderMeshBundle>>, error::LoadError>
    into_render_meshes(InFileMeshSet set);
};

// A key for the item at position index that no earlier item of the file took:
// its own name when free, else "{base}_{counter}" with the counter rising from
// index. An unnamed item's base is "{prefix}_{index}", which must also avoid
// the names other items of the file carry (reserved). The key joins used.
std::string unique_in_file_path(const std::string& name, const std::string& prefix, size_t index,
                                std::unordered_set<std::string>& used, const std::unordered_set<std::string>& reserved);

}  // namespace common_compiler::mesh
