/*
 * Wraps a single raw mesh as a set, flattens a set into render bundles, and picks the unique names
 * that meshes are keyed by. Flattening follows names: a mesh names a material, the material names
 * textures, and a name with no entry in the set fails the whole conversion.
 */
#include "common_compiler/mesh/in_file_mesh_set.hpp"

#include <fmt/format.h>

namespace common_compiler::mesh {

InFileMeshSet InFileMeshSet::from_raw_mesh(MeshData mesh) {
    InFileMeshSet set;
    set.name = mesh.name;
    // A separate copy, because the mesh that holds the name is moved away in the next statement.
    std::string key = mesh.name;
    set.meshes.emplace(std::move(key), InFileMesh{std::move(mesh), std::nullopt});
    return set;
}

velor_utils::Result<std::vector<std::pair<std::string, RenderMeshBundle>>, error::LoadError>
InFileMeshSet::into_render_meshes(InFileMeshSet set) {
    std::vector<std::pair<std::string, RenderMeshBundle>> bundles;
    bundles.reserve(set.meshes.size());
    for (auto& [key, in_file] : set.meshes) {
        RenderMeshBundle bundle{in_file.mesh, std::nullopt, {}};
        if (in_file.material) {
            const auto found = set.materials.find(*in_file.material);
            if (found == set.materials.end()) {
                return velor_utils::error(
                    error::LoadError::parse(fmt::format(fmt::runtime(kMaterialNotFound), *in_file.material, set.name)));
            }
            const Material& material = found->second;
            // Base texture first, then the layers in order; bundle.textures keeps this order, and
            // a texture named twice is added twice.
            std::vector<const std::string*> texture_names;
            if (material.texture_name) texture_names.push_back(&*material.texture_name);
            for (const auto& layer : material.layers) {
                if (layer.texture_name) texture_names.push_back(&*layer.texture_name);
            }
            for (const std::string* texture_name : texture_names) {
                const auto texture = set.textures.find(*texture_name);
                if (texture == set.textures.end()) {
                    return velor_utils::error(
                        error::LoadError::parse(fmt::format(fmt::runtime(kTextureNotFound), *texture_name, set.name)));
                }
                bundle.textures.push_back(texture->second);
            }
            bundle.material = material;
        }
        bundles.emplace_back(key, std::move(bundle));
    }
    return bundles;
}

// Returns a name not yet in `used` and records it there, so one `used` set must serve a whole
// file. An empty name with prefix "m" and index 2 gives "m_2", or "m_2_2" if "m_2" is reserved. A
// second "wheel" at index 5 becomes "wheel_5".
std::string unique_in_file_path(const std::string& name, const std::string& prefix, size_t index,
                                std::unordered_set<std::string>& used,
                                const std::unordered_set<std::string>& reserved) {
    const bool generated = name.empty();
    const std::string base = generated ? fmt::format("{}_{}", prefix, index) : name;
    if (!(generated && reserved.contains(base))) {
        if (used.insert(base).second) return base;
    }
    for (size_t counter = index;; ++counter) {
        std::string candidate = fmt::format("{}_{}", base, counter);
        // A suffixed name must not take one that another element really bears.
        if (reserved.contains(candidate)) continue;
        if (used.insert(candidate).second) return candidate;
    }
}

}  // namespace common_compiler::mesh
