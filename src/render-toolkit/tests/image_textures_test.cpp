// Image assets as renderer textures: the formats taken as they stand, half
// floats widened, cubes, and the images that cannot be drawn.

#include "render_toolkit/app/image_textures.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace render_toolkit::app {
namespace {

using velor_image::ImageAsset;
using velor_image::TextureFormat;

// Builds a zero-filled asset whose byte count is what its format, layers and levels ask for. Each
// level halves both sides with a floor of one texel: at 300x200, level 8 is 300 >> 8 = 1 by 200 >>
// 8 = 0, raised to 1. Tests then spoil one field at a time, so a refusal can be put down to that
// field.
ImageAsset image(TextureFormat format, uint32_t w, uint32_t h, uint32_t layers = 1, uint32_t levels = 1) {
    ImageAsset out;
    out.width = w;
    out.height = h;
    out.layers = layers;
    out.mip_levels = levels;
    out.format = format;
    size_t bytes = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        bytes += velor_image::level_bytes(format, std::max(w >> l, 1u), std::max(h >> l, 1u)) * layers;
    }
    out.bytes.assign(bytes, 0);
    return out;
}

TEST(ImageTextures, FormatsLevelsAndCubesAsTheRendererTakesThem) {
    struct Case {
        TextureFormat format;
        velor_pbr::TextureFormat expected;
    };
    for (const Case& c : {Case{TextureFormat::Rgba8UnormSrgb, velor_pbr::TextureFormat::Rgba8Srgb},
                          Case{TextureFormat::Rgba8Unorm, velor_pbr::TextureFormat::Rgba8Linear},
                          Case{TextureFormat::Bc3RgbaUnormSrgb, velor_pbr::TextureFormat::Bc3Srgb},
                          Case{TextureFormat::Bc3RgbaUnorm, velor_pbr::TextureFormat::Bc3Linear},
                          Case{TextureFormat::Rgba32Float, velor_pbr::TextureFormat::Rgba32Float}}) {
        // Nine levels are the whole chain for a width of 300, since 300 >> 8 is 1. The lower
        // levels have sides that are no multiple of four, which matters for the block-compressed
        // BC3 cases.
        const ImageAsset source = image(c.format, 300, 200, 1, 9);
        auto texture = renderer_texture(source);
        ASSERT_TRUE(texture) << texture.error();
        const auto& flat = std::get<velor_pbr::TextureData>(*texture);
        EXPECT_EQ(flat.format, c.expected);
        EXPECT_EQ(std::tuple(flat.width, flat.height, flat.mip_levels), std::tuple(300u, 200u, 9u));
        // Formats taken as they stand keep their byte count; the source is all zeros, so only the
        // length is compared.
        EXPECT_EQ(flat.pixels.size(), source.bytes.size());
    }
    // Half floats: 1.0 is 0x3c00, -2.0 is 0xc000.
    ImageAsset half = image(TextureFormat::Rgba16Float, 1, 1);
    // One RGBA texel of 16-bit channels, eight bytes in all, which is exactly what the 1x1 image
    // holds.
    const uint16_t values[4] = {0x3c00, 0xc000, 0, 0x3c00};
    std::memcpy(half.bytes.data(), values, sizeof(values));
    auto widened = renderer_texture(half);
    ASSERT_TRUE(widened) << widened.error();
    float floats[4];
    std::memcpy(floats, std::get<velor_pbr::TextureData>(*widened).pixels.data(), sizeof(floats));
    EXPECT_EQ(std::vector<float>(floats, floats + 4), (std::vector<float>{1.0f, -2.0f, 0.0f, 1.0f}));

    // Grey files: grey in every colour channel, alpha from grey-and-alpha ones; 16-bit ones as floats.
    ImageAsset grey = image(TextureFormat::R8Unorm, 2, 1);
    // The replacement must keep the length the helper worked out: two one-byte texels here, one
    // two-byte texel for the next image.
    grey.bytes = {10, 200};
    ImageAsset grey_alpha = image(TextureFormat::Rg8Unorm, 1, 1);
    grey_alpha.bytes = {30, 40};
    ImageAsset wide = image(TextureFormat::Rgba16Unorm, 1, 1);
    // 65535 is the largest 16-bit unorm value and so becomes 1.0 below.
    const uint16_t wide_texel[4] = {65535, 0, 65535, 65535};
    std::memcpy(wide.bytes.data(), wide_texel, sizeof(wide_texel));
    // The pairs hold pointers, so the assets are not copied and the same ones are converted again
    // further down.
    for (const auto& [source, format] : {std::pair{&grey, velor_pbr::TextureFormat::Rgba8Linear},
                                         std::pair{&grey_alpha, velor_pbr::TextureFormat::Rgba8Linear},
                                         std::pair{&wide, velor_pbr::TextureFormat::Rgba32Float}}) {
        auto texture = renderer_texture(*source);
        ASSERT_TRUE(texture) << texture.error();
        EXPECT_EQ(std::get<velor_pbr::TextureData>(*texture).format, format);
    }
    // The loop above has already asserted that these conversions succeed, so the result is
    // dereferenced without a check. Each grey byte becomes four: 10 turns into 10, 10, 10 with a
    // full alpha of 255.
    EXPECT_EQ(std::get<velor_pbr::TextureData>(*renderer_texture(grey)).pixels,
              (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 255}));
    // The second source channel lands in alpha: 30, 40 gives 30, 30, 30, 40.
    EXPECT_EQ(std::get<velor_pbr::TextureData>(*renderer_texture(grey_alpha)).pixels,
              (std::vector<uint8_t>{30, 30, 30, 40}));
    std::memcpy(floats, std::get<velor_pbr::TextureData>(*renderer_texture(wide)).pixels.data(), sizeof(floats));
    EXPECT_EQ(std::vector<float>(floats, floats + 4), (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}));

    ImageAsset cube = image(TextureFormat::Rgba16Float, 16, 16, 6, 2);
    cube.cube_view = true;
    auto cubed = renderer_texture(cube);
    ASSERT_TRUE(cubed) << cubed.error();
    const auto& data = std::get<velor_pbr::CubeTextureData>(*cubed);
    // The cube's pixels are counted in channel values, not bytes: 16x16 = 256 texels plus 8x8 =
    // 64, times six faces, times four channels, makes 7680.
    EXPECT_EQ(std::tuple(data.size, data.mip_levels, data.pixels.size()),
              std::tuple(16u, 2u, size_t{(256 + 64) * 6 * 4}));

    // A byte cube: sRGB 255 and 0 are linear 1 and 0, alpha taken as it is.
    ImageAsset bytes = image(TextureFormat::Rgba8UnormSrgb, 1, 1, 6);
    bytes.cube_view = true;
    // Steps texel by texel through the six one-texel faces, 24 bytes in all, setting red and alpha
    // to 255 and leaving green and blue at 0.
    for (size_t i = 0; i < bytes.bytes.size(); i += 4) bytes.bytes[i] = bytes.bytes[i + 3] = 255;
    auto byte_cube = renderer_texture(bytes);
    ASSERT_TRUE(byte_cube) << byte_cube.error();
    const auto& widened_cube = std::get<velor_pbr::CubeTextureData>(*byte_cube).pixels;
    EXPECT_EQ(std::vector<float>(widened_cube.begin(), widened_cube.begin() + 4), (std::vector<float>{1, 0, 0, 1}));
}

TEST(ImageTextures, ImagesThatCannotBeDrawnAreRefusedByName) {
    ImageAsset no_pixels = image(TextureFormat::Rgba8Unorm, 4, 4);
    // Only the flag changes; the 64 bytes stay in place, so the refusal must come from the flag
    // and not from the length.
    no_pixels.data_present = false;
    ImageAsset short_bytes = image(TextureFormat::Rgba8Unorm, 4, 4);
    // Leaves 63 of the 64 bytes that 4x4 texels of four bytes need.
    short_bytes.bytes.pop_back();
    // Six layers and the cube view are both right here, which leaves the unequal sides as the one
    // reason to refuse.
    ImageAsset oblong_cube = image(TextureFormat::Rgba8Unorm, 4, 2, 6);
    oblong_cube.cube_view = true;
    // The exact message is part of the contract. An image without pixels and one with too few give
    // the same text, and two layers without the cube view are refused before any cube rule
    // applies.
    const std::pair<ImageAsset, std::string> cases[] = {
        {image(TextureFormat::Rgba8Unorm, 4, 4, 2), "image of 2 layers (cube view false) cannot be drawn"},
        {no_pixels, "image 4x4 holds no pixels for its 1 levels"},
        {short_bytes, "image 4x4 holds no pixels for its 1 levels"},
        {oblong_cube, "cube image of 4x2 faces is not square"},
        {image(TextureFormat::Rg11b10Ufloat, 4, 4), "image format rg11b10ufloat cannot be drawn"},
    };
    for (const auto& [source, message] : cases) {
        auto texture = renderer_texture(source);
        ASSERT_FALSE(texture) << message;
        EXPECT_EQ(texture.error(), message);
    }
}

}  // namespace
}  // namespace render_toolkit::app
