/*
 * Converts a loaded image asset into the data the renderer uploads, a 2D texture or a cube.
 * renderer_texture first refuses layer counts and empty images it cannot use, then takes one of
 * two paths. Cubes end as linear floats through widened; 2D images keep their bytes where the
 * renderer has a matching format, and otherwise go through widened or grey_to_rgba. Both helpers
 * run over the whole buffer, so every mip level is converted at once and the order of levels and
 * faces is kept.
 */
#include "render_toolkit/app/image_textures.hpp"

#include <fmt/format.h>

#include <cstring>

#include "velor_image/orm.hpp"
#include "velor_pbr/tonemap.hpp"

namespace render_toolkit::app {
namespace {

using velor_image::TextureFormat;

// Gives one float per stored component, without changing their order. The last branch takes
// whatever the earlier ones did not name as half floats, so callers must rule out block-compressed
// and grey formats first.
std::vector<float> widened(const velor_image::ImageAsset& image) {
    std::vector<float> out;
    if (image.format == TextureFormat::Rgba8Unorm || image.format == TextureFormat::Rgba8UnormSrgb) {
        // Byte cubes (KTX2 files may hold them); sRGB colour channels decoded, alpha as it is.
        const bool srgb = image.format == TextureFormat::Rgba8UnormSrgb;
        out.resize(image.bytes.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const float value = static_cast<float>(image.bytes[i]) / 255.0f;
            // Components run R, G, B, A, so index 3, 7, 11 and so on is alpha. A byte of 128 is
            // 0.502 as a fraction: an sRGB colour channel becomes about 0.216, while alpha stays
            // 0.502.
            out[i] = srgb && i % 4 != 3 ? velor_pbr::srgb_to_linear(value) : value;
        }
    } else if (image.format == TextureFormat::Rgba16Unorm) {
        out.resize(image.bytes.size() / sizeof(uint16_t));
        for (size_t i = 0; i < out.size(); ++i) {
            uint16_t value = 0;
            // Copied rather than read through a cast pointer, as a byte buffer holds no uint16_t
            // objects to point at.
            std::memcpy(&value, image.bytes.data() + i * sizeof(uint16_t), sizeof(value));
            out[i] = static_cast<float>(value) / 65535.0f;
        }
    } else if (image.format == TextureFormat::Rgba32Float) {
        out.resize(image.bytes.size() / sizeof(float));
        // The length comes from out, not from the source, so odd bytes at the end cannot run past
        // the floats allocated.
        std::memcpy(out.data(), image.bytes.data(), out.size() * sizeof(float));
    } else {  // Rgba16Float
        out.resize(image.bytes.size() / sizeof(uint16_t));
        for (size_t i = 0; i < out.size(); ++i) {
            uint16_t half = 0;
            std::memcpy(&half, image.bytes.data() + i * sizeof(uint16_t), sizeof(half));
            out[i] = velor_image::half_to_float(half);
        }
    }
    return out;
}

// Grey files (one channel, or grey and alpha) as RGBA bytes: grey in every colour channel.
std::vector<uint8_t> grey_to_rgba(const velor_image::ImageAsset& image) {
    // Any format but R8Unorm counts as two channels; the caller passes only R8Unorm and Rg8Unorm.
    const size_t channels = image.format == TextureFormat::R8Unorm ? 1 : 2;
    std::vector<uint8_t> out;
    out.reserve(image.bytes.size() / channels * 4);
    // Stops before an incomplete last texel: 5 bytes of grey and alpha give two texels, 8 bytes
    // out.
    for (size_t i = 0; i + channels <= image.bytes.size(); i += channels) {
        const uint8_t grey = image.bytes[i];
        out.insert(out.end(), {grey, grey, grey, channels == 2 ? image.bytes[i + 1] : uint8_t{255}});
    }
    return out;
}

}  // namespace

velor_utils::Result<RendererTexture> renderer_texture(const velor_image::ImageAsset& image) {
    // 16-bit unorm counts as float here because its 2D form is handed over as Rgba32Float, which
    // keeps the precision 8 bits would lose.
    const bool floats = image.format == TextureFormat::Rgba32Float || image.format == TextureFormat::Rgba16Float ||
                        image.format == TextureFormat::Rgba16Unorm;
    // Six layers without the cube view are not a cube and are refused just below, as is any other
    // count but one.
    const bool cube = image.layers == 6 && image.cube_view;
    if (!cube && image.layers != 1) {
        return velor_utils::error(fmt::format(fmt::runtime(kImageLayersRefused), image.layers, image.cube_view));
    }
    if (!image.data_present || velor_image::level_spans(image).empty()) {
        return velor_utils::error(
            fmt::format(fmt::runtime(kImageWithoutPixels), image.width, image.height, image.mip_levels));
    }
    const std::string_view name = velor_image::info(image.format).name;
    if (cube) {
        const bool bytes = image.format == TextureFormat::Rgba8Unorm || image.format == TextureFormat::Rgba8UnormSrgb;
        // This check guards widened, which would otherwise read compressed or grey bytes as half
        // floats.
        if (!floats && !bytes) return velor_utils::error(fmt::format(fmt::runtime(kImageFormatRefused), name));
        if (image.width != image.height) {
            return velor_utils::error(fmt::format(fmt::runtime(kCubeNotSquare), image.width, image.height));
        }
        // Levels hold their six faces in turn, as the renderer's cube data does.
        return RendererTexture{velor_pbr::CubeTextureData{image.width, image.mip_levels, widened(image)}};
    }
    velor_pbr::TextureData texture;
    texture.width = image.width;
    texture.height = image.height;
    texture.mip_levels = image.mip_levels;
    // The format chosen here must agree with the pixel branch taken further down: the renderer
    // reads the bytes by this label alone.
    switch (image.format) {
        case TextureFormat::Rgba8UnormSrgb:
            texture.format = velor_pbr::TextureFormat::Rgba8Srgb;
            break;
        case TextureFormat::Rgba8Unorm:
            texture.format = velor_pbr::TextureFormat::Rgba8Linear;
            break;
        case TextureFormat::Bc3RgbaUnormSrgb:
            texture.format = velor_pbr::TextureFormat::Bc3Srgb;
            break;
        case TextureFormat::Bc3RgbaUnorm:
            texture.format = velor_pbr::TextureFormat::Bc3Linear;
            break;
        case TextureFormat::R8Unorm:
        case TextureFormat::Rg8Unorm:
            // Linear RGBA, since grey_to_rgba expands these two to four bytes a texel below.
            texture.format = velor_pbr::TextureFormat::Rgba8Linear;
            break;
        case TextureFormat::Rgba32Float:
        case TextureFormat::Rgba16Float:
        case TextureFormat::Rgba16Unorm:
            texture.format = velor_pbr::TextureFormat::Rgba32Float;
            break;
        default:
            return velor_utils::error(fmt::format(fmt::runtime(kImageFormatRefused), name));
    }
    if (floats) {
        // Half and 16-bit texels double in size here, from 8 bytes to 16.
        const std::vector<float> values = widened(image);
        texture.pixels.resize(values.size() * sizeof(float));
        std::memcpy(texture.pixels.data(), values.data(), texture.pixels.size());
    } else if (image.format == TextureFormat::R8Unorm || image.format == TextureFormat::Rg8Unorm) {
        texture.pixels = grey_to_rgba(image);
    } else {
        // sRGB bytes stay encoded and BC3 blocks stay compressed; the format set above says which
        // they are.
        texture.pixels = image.bytes;
    }
    return RendererTexture{std::move(texture)};
}

}  // namespace render_toolkit::app
