#pragma once
// Image assets as the forward renderer's textures, so that every texture,
// loaded, synthesised or filled at run time, reaches the GPU the same way:
// 2D images of one layer as textures (RGBA8 sRGB or linear, BC3, float;
// half floats widened), six-layer cube images as float cube textures (byte
// cubes widened, sRGB ones decoded).

#include <string_view>
#include <variant>

#include "velor_image/image.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace render_toolkit::app {

inline constexpr std::string_view kImageFormatRefused = "image format {} cannot be drawn";
inline constexpr std::string_view kImageLayersRefused = "image of {} layers (cube view {}) cannot be drawn";
inline constexpr std::string_view kCubeNotSquare = "cube image of {}x{} faces is not square";
inline constexpr std::string_view kImageWithoutPixels = "image {}x{} holds no pixels for its {} levels";

using RendererTexture = std::variant<velor_pbr::TextureData, velor_pbr::CubeTextureData>;

// Grey files (r8, rg8) become RGBA bytes with grey in every colour channel;
// 16-bit files (rgba16unorm) and half floats become float texels.
velor_utils::Result<RendererTexture> renderer_texture(const velor_image::ImageAsset& image);

}  // namespace render_toolkit::app
