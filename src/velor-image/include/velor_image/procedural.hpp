#pragma once
// Textures synthesised from a scene's built-in description: radial gradients,
// a 2x2 checker and flat colours as 2D images (with the optional edge or
// cross mark), vertical-gradient and flat skyboxes as cubes. Always sRGB.

#include <array>
#include <cstdint>
#include <string>

#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_image/image.hpp"
#include "velor_utils/result.hpp"

namespace velor_image {

enum class ProceduralPattern : uint8_t { Gradient, Checker, Flat };

struct ProceduralRequest {
    ProceduralPattern pattern = ProceduralPattern::Flat;
    korvane_scene_descriptor::visuals::BuildinAttr attr;
    korvane_scene_descriptor::visuals::TextureType type = korvane_scene_descriptor::visuals::TextureType::D2;
    bool gen_mipmaps = false;
    bool compress = false;
};

inline constexpr const char* kUnsupportedEnvPattern = "Do not support Gradient env map";

// A channel in [0, 1] as a byte: x 255 truncated toward zero, limited to 0..255.
uint8_t channel_byte(float value);

// The image, or the reason the request is refused (no pixels are made then).
velor_utils::Result<ImageAsset, std::string> procedural_texture(const ProceduralRequest& request);

}  // namespace velor_image
