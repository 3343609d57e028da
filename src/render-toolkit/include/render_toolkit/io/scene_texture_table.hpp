#pragma once
// A scene's textures decoded for a renderer without an application loop (the
// render-scene tool): the scene loading of io/texture_loading run through a
// short-lived app with its own asset server over the scene's directory, every
// load waited for, and the images handed to the renderer as textures, keyed
// as material creation looks them up. Textures that fail to load are logged
// by the asset server and left out, so their materials fall back.
// Materials with separate roughness and metallic maps get their packed
// texture synthesised into the placeholder material creation made. The
// scene's environment panorama is prefiltered on the device into its two
// cubes, listed under kDiffuseEnvKey and kSpecularEnvKey as prefiltered
// cube files are.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_image/image.hpp"
#include "velor_pbr/renderer.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_render/material_creation.hpp"

namespace render_toolkit::io {

// A scene's textures whose file paths the scene loader made absolute, for a
// caller without the scene's directory: the deepest directory holding every
// file, and those textures, files with their paths relative to it and
// procedural ones as they are (dynamic ones left out), as
// decode_scene_textures reads them.
struct RootedTextures {
    std::filesystem::path directory;
    std::map<std::string, korvane_scene_descriptor::visuals::Texture> textures;
};
RootedTextures rooted_textures(const std::map<std::string, korvane_scene_descriptor::visuals::Texture>& textures);

// With decoded, each drawn two-dimensional texture's image is kept there by
// its renderer id (the sources of synthesize_pending_orm).
velorin_render::TextureTable decode_scene_textures(
    const std::map<std::string, korvane_scene_descriptor::visuals::Texture>& textures,
    const std::filesystem::path& scene_directory, uint32_t instance_count, velor_pbr::Renderer& renderer,
    std::map<velor_pbr::TextureId, velor_image::ImageAsset>* decoded = nullptr);

// The scene's image-based light from decoded textures: both environment cubes
// (prefiltered from its panorama, or its prefiltered cube files) at the
// scene's environment-map intensity; none without both.
std::optional<velor_pbr::EnvironmentLight> scene_environment(const velorin_core::model::Model& model,
                                                             const velorin_render::TextureTable& textures);
// The scene's skybox cube in the table (kSkyboxKey, of kind Skybox) at the
// scene's environment intensity; none without one.
std::optional<velor_pbr::Skybox> scene_skybox(const velorin_core::model::Model& model,
                                              const velorin_render::TextureTable& textures);

// Each pending pair's packed texture (velor_image::synthesize_orm) written
// into its placeholder; a pair whose sources are not decoded, or that fails,
// keeps the placeholder with a warning.
void synthesize_pending_orm(std::span<const velorin_render::PendingOrmSynthesis> pending,
                            const std::map<velor_pbr::TextureId, velor_image::ImageAsset>& decoded,
                            velor_pbr::Renderer& renderer);

}  // namespace render_toolkit::io
