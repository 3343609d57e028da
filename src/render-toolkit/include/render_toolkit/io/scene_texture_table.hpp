#pragma once
// A scene's textures decoded for a renderer without an application loop (the
// render-scene tool): the scene loading of io/texture_loading run through a
// short-lived app with its own asset server over the scene's directory, every
// load waited for, and the images handed to the renderer as textures, keyed
// as material creation looks them up. Textures that fail to load are logged
// by the asset server and left out, so their materials fall back.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_pbr/renderer.hpp"
#include "velorin_render/material_creation.hpp"

namespace render_toolkit::io {

velorin_render::TextureTable decode_scene_textures(
    const std::map<std::string, korvane_scene_descriptor::visuals::Texture>& textures,
    const std::filesystem::path& scene_directory, uint32_t instance_count, velor_pbr::Renderer& renderer);

}  // namespace render_toolkit::io
