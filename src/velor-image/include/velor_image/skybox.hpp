#pragma once
// Skybox sheets into cube images: cutting a grid of equal cells into a
// vertical strip of six faces in layer order (+X, -X, +Y, -Y, +Z, -Z), and
// reinterpreting such a strip as a cube texture.

#include <cstdint>
#include <span>
#include <vector>

#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_image/decode.hpp"
#include "velor_image/image.hpp"

namespace velor_image {

inline constexpr uint32_t kFaceCount = 6;

using SkyboxLayout = korvane_scene_descriptor::visuals::SkyboxLayout;

// One role per cell, row-major from the top-left cell.
struct SkyboxGrid {
    uint32_t rows = 0;
    uint32_t cols = 0;
    std::vector<SkyboxLayout> layout;
    bool operator==(const SkyboxGrid&) const = default;
};

inline constexpr const char* kUnsupportedLayoutCharacter =
    "[Skybox Layout]: Unsupported layout character. Please ensure the input character is one of RLUDFB "
    "(case-sensitive).";

// A cw x 6ch strip in the source's layout (cw, ch = source size / grid, the
// remainder at the right and bottom unused); the last cell naming a face
// wins. A zero row or column count, or a face no cell names, is refused.
velor_utils::Result<DecodedImage, TextureError> extract_skybox_cubemap(const SkyboxGrid& grid,
                                                                       const DecodedImage& source);

// Six layers of width x height/6 with a cube view; false (and no change) when
// the image is not one 2D layer whose height divides by six.
bool reinterpret_as_cube(ImageAsset& image);

// A cube from six RGBA8 faces stacked in layer order (height = 6 x width):
// rgba8unorm-srgb, render world only, the procedural sampler.
ImageAsset create_cube_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

}  // namespace velor_image
