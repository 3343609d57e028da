#pragma once
// The decisions of scene texture loading that need no asset server: which
// environment textures light the scene (a panorama to prefilter into two
// cubes, or a prebaked pair), and how the tiles of a dynamic texture that
// every world fills on its own are packed into one atlas.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/visuals/texture.hpp"

namespace velorin_render {

inline constexpr std::string_view kTextureTarget = "render_toolkit::io::texture";
inline constexpr std::string_view kAmbiguousEnvironment =
    "Ambiguous environment config: both EnvHDR and a prebaked EnvDiff/EnvSpec pair are present; using the prebaked "
    "pair and ignoring EnvHDR.";
inline constexpr std::string_view kDynamicTextureSkipped =
    "Skipping Dynamic texture '{}': width and height must be non-zero";
inline constexpr std::string_view kAtlasTooLarge = "Atlas for '{}' would be {}x{}, exceeding max {}. Falling back to shared.";
inline constexpr std::string_view kDynamicTooLarge = "Skipping Dynamic texture '{}': {}x{} pixels exceed the side {}";

inline constexpr uint32_t kMaxAtlasSide = 16384;
// The cubes a panorama is prefiltered into.
inline constexpr uint32_t kDiffuseCubeSize = 16;
inline constexpr uint32_t kDiffuseCubeLevels = 1;
inline constexpr uint32_t kSpecularCubeSize = 256;
inline constexpr uint32_t kSpecularCubeLevels = 5;

struct EnvironmentChoice {
    // Filled on the panorama path: the EnvHDR texture to prefilter.
    std::optional<std::string> panorama;
    // Filled otherwise: the prebaked maps that exist.
    std::optional<std::string> diffuse;
    std::optional<std::string> specular;
};

// Per type the smallest name; the panorama when there is no diffuse map, or
// a diffuse map but no specular one; with all three the prebaked pair, and
// kAmbiguousEnvironment logged once.
EnvironmentChoice choose_environment(
    const std::map<std::string, korvane_scene_descriptor::visuals::Texture>& textures);

struct DynamicTexturePlan {
    uint32_t width = 0;  // one tile
    uint32_t height = 0;
    uint32_t cols = 1;
    uint32_t rows = 1;
    uint32_t count = 1;         // tiles in use
    bool per_instance = false;  // asked for per-world tiles and there are two worlds or more

    uint32_t atlas_width() const { return width * cols; }
    uint32_t atlas_height() const { return height * rows; }
};

// None (with kDynamicTextureSkipped) for a texture of no size, and (with
// kDynamicTooLarge) for one whose tile alone passes kMaxAtlasSide; one
// shared tile (with kAtlasTooLarge) when the atlas would pass kMaxAtlasSide.
std::optional<DynamicTexturePlan> plan_dynamic_texture(std::string_view name,
                                                       const korvane_scene_descriptor::visuals::DynamicTextureDesc& desc,
                                                       uint32_t instance_count);

}  // namespace velorin_render
