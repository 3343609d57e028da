#pragma once
// A scene's textures as image assets, once per scene load: file textures
// requested through the asset server's texture loader with per-texture
// settings (paths against the scene's directory), procedural textures
// synthesised, dynamic textures made blank (per-world tiles packed into one
// atlas), and the environment lighting inputs chosen; a panorama to
// prefilter comes back with its two target cubes. Nothing waits for a load.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_app/asset/server.hpp"
#include "velor_app/render/env_prefilter.hpp"

namespace render_toolkit::io {

namespace kvr = korvane_scene_descriptor::visuals;

// Keys of the environment textures, whatever the textures' names.
inline constexpr const char* kSkyboxKey = "skybox";
inline constexpr const char* kDiffuseEnvKey = "diff_env_map";
inline constexpr const char* kSpecularEnvKey = "spec_env_map";

struct LoadedTexture {
    velor_app::render::ImageHandle handle;
    kvr::TextureType type = kvr::TextureType::D2;
};

struct DynamicTextureEntry {
    velor_app::render::ImageHandle handle;
    uint32_t width = 0;  // one tile
    uint32_t height = 0;
    uint32_t cols = 1;
    uint32_t rows = 1;
    uint32_t count = 1;
    bool is_srgb = true;
    bool per_instance = false;
    uint8_t channels = 3;
};

struct TextureLoadResult {
    std::map<std::string, LoadedTexture> handles;
    std::map<std::string, DynamicTextureEntry> dynamic_textures;
    std::optional<velor_app::render::PendingEnvEntry> pending_env;
};

// `world` holds the Assets<ImageAsset> the synthesised images go into;
// `scene_directory` is the scene document's directory as an asset path.
TextureLoadResult load_textures(const std::map<std::string, kvr::Texture>& textures, velor_app::World& world,
                                velor_app::asset::AssetServer& server, const std::string& scene_directory,
                                uint32_t instance_count);

}  // namespace render_toolkit::io
