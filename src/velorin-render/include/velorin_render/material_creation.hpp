#pragma once
// The scene's materials as the renderer's standard material, with their
// texture layers looked up in the scene's texture table. A material that
// names separate roughness and metallic textures gets a white placeholder
// at once (its scalar roughness and metallic hold meanwhile) and an entry
// for the combined texture to be synthesised into that placeholder later.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane_scene_descriptor/visuals/material.hpp"
#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_pbr/renderer.hpp"
#include "velor_utils/result.hpp"

namespace velorin_render {

inline constexpr std::string_view kTextureNotFound = "Texture {} not found";
inline constexpr std::string_view kCubeTextureRefused =
    "StandardMaterial does not support cube-map or skybox images: {}";

struct SceneTexture {
    velor_pbr::TextureId image = 0;
    korvane_scene_descriptor::visuals::TextureType type = korvane_scene_descriptor::visuals::TextureType::D2;
};
using TextureTable = std::unordered_map<std::string, SceneTexture>;

struct PendingOrmSynthesis {
    velor_pbr::TextureId target = 0;  // the placeholder
    std::optional<velor_pbr::TextureId> roughness;
    std::optional<velor_pbr::TextureId> metallic;
};

struct CreatedMaterials {
    std::unordered_map<std::string, velor_pbr::MaterialId> materials;
    std::vector<PendingOrmSynthesis> pending;
};

// Whether the standard material can bind a texture named by a material layer,
// its type null when the scene has no such texture; a missing texture and one
// of a cube or skybox kind are logged under target.
bool standard_material_texture(std::string_view target, const std::string& name,
                               const korvane_scene_descriptor::visuals::TextureType* type);

// Missing and cube textures are logged and left out; fails only when the
// renderer refuses a material or the placeholder.
velor_utils::Result<CreatedMaterials> create_materials(
    const std::unordered_map<std::string, korvane_scene_descriptor::visuals::Material>& materials,
    const TextureTable& textures, velor_pbr::Renderer& renderer);

}  // namespace velorin_render
