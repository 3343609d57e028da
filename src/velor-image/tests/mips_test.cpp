// Uncompressed mip chains (level counts, sizes, the Gaussian halving) and the
// procedural box mips with their truncating average.

#include "velor_image/mips.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

using namespace velor_image;

struct ChainCase {
    uint32_t width, height;
    PixelLayout layout;
    uint32_t levels;
    uint32_t last_width, last_height;
};

// A chain ends while its shorter side is still at least 2: 256 gives eight levels down to 2, and 4
// gives two. The L8 image keeps one level although its sides would allow eight.
TEST(UncompressedMips, LevelCountsFollowTheSmallerSide) {
    const ChainCase cases[] = {
        {256, 256, PixelLayout::Rgba8, 8, 2, 2},
        {300, 200, PixelLayout::Rgb8, 7, 4, 3},
        {1024, 4, PixelLayout::Rgba8, 2, 512, 2},
        {256, 256, PixelLayout::L8, 1, 256, 256},
    };
    for (const ChainCase& c : cases) {
        DecodedImage image{c.width, c.height, c.layout,
                           std::vector<uint8_t>(size_t{c.width} * c.height * bytes_per_pixel(c.layout), 90)};
        const ImageAsset asset = build_uncompressed_maybe_mips(image, true, AssetUsage::MainAndRender, true);
        EXPECT_EQ(asset.mip_levels, c.levels) << c.width << "x" << c.height;
        size_t bytes = 0;
        uint32_t w = c.width, h = c.height;
        for (uint32_t k = 0; k < c.levels; ++k) {
            // Each step rounds down from the level before: 300x200 goes through 150x100, 75x50,
            // 37x25, 18x12 and 9x6 to 4x3.
            if (k > 0) w /= 2, h /= 2;
            bytes += level_bytes(asset.format, w, h);
        }
        EXPECT_EQ(w, c.last_width);
        EXPECT_EQ(h, c.last_height);
        EXPECT_EQ(asset.bytes.size(), bytes);
        // A uniform image stays uniform at every level: the filter's weights sum to one.
        for (size_t i = 0; i < asset.bytes.size(); ++i) {
            // In a four-channel format every fourth byte is alpha, which an Rgb8 source lacks and
            // so does not hold 90; in R8Unorm each byte is grey and is compared.
            if (asset.format == TextureFormat::R8Unorm || i % 4 != 3) {
                ASSERT_EQ(asset.bytes[i], 90) << i;
            }
        }
    }
}

TEST(UncompressedMips, FormatFollowsChannelDepthAndSrgb) {
    DecodedImage rgb16{4, 4, PixelLayout::Rgb16, std::vector<uint8_t>(4 * 4 * 6)};
    EXPECT_EQ(build_uncompressed_maybe_mips(rgb16, false, AssetUsage::MainAndRender, true).format,
              TextureFormat::Rgba16Unorm);
    // The same pixels marked sRGB change format, as 16-bit unorm has no sRGB variant for the GPU
    // to decode; the values are stored as linear floats instead.
    EXPECT_EQ(build_uncompressed_maybe_mips(rgb16, true, AssetUsage::MainAndRender, true).format,
              TextureFormat::Rgba32Float);
    DecodedImage rgbf{4, 4, PixelLayout::Rgb32F, std::vector<uint8_t>(4 * 4 * 12)};
    EXPECT_EQ(build_uncompressed_maybe_mips(rgbf, true, AssetUsage::MainAndRender, true).format,
              TextureFormat::Rgba32Float);
    DecodedImage rgba8{4, 4, PixelLayout::Rgba8, std::vector<uint8_t>(4 * 4 * 4)};
    EXPECT_EQ(build_uncompressed_maybe_mips(rgba8, false, AssetUsage::MainAndRender, true).format,
              TextureFormat::Rgba8Unorm);
    // The last argument turns mips off, so one level is left where a shorter side of 4 would
    // otherwise give two.
    EXPECT_EQ(build_uncompressed_maybe_mips(rgba8, true, AssetUsage::MainAndRender, false).mip_levels, 1u);
}

// The colour a shader reads from texel 0 of an asset: sRGB bytes decoded, as
// the GPU does; channels a format lacks read as the renderer fills them.
std::array<float, 4> sampled(const ImageAsset& asset) {
    const auto byte = [&](size_t i) { return static_cast<float>(asset.bytes[i]) / 255.0f; };
    switch (asset.format) {
        case TextureFormat::R8Unorm: return {byte(0), byte(0), byte(0), 1.0f};
        case TextureFormat::Rg8Unorm: return {byte(0), byte(0), byte(0), byte(1)};
        case TextureFormat::Rgba8Unorm: return {byte(0), byte(1), byte(2), byte(3)};
        case TextureFormat::Rgba8UnormSrgb: {
            // The standard sRGB curve, linear near black and a power above it: 0x80 is 0.50196 and
            // decodes to about 0.21586. Alpha is not part of the curve and is returned as stored.
            const auto decode = [](float v) {
                return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
            };
            return {decode(byte(0)), decode(byte(1)), decode(byte(2)), byte(3)};
        }
        case TextureFormat::Rgba16Unorm: {
            uint16_t v[4];
            // Copying avoids reading the byte buffer through a pointer to a wider type, which
            // would need suitable alignment.
            std::memcpy(v, asset.bytes.data(), sizeof(v));
            return {v[0] / 65535.0f, v[1] / 65535.0f, v[2] / 65535.0f, v[3] / 65535.0f};
        }
        case TextureFormat::Rgba32Float: {
            std::array<float, 4> v;
            std::memcpy(v.data(), asset.bytes.data(), sizeof(v));
            return v;
        }
        // An unexpected format fails the test here, and the zeros returned let the run go on to
        // report the other cases.
        default: ADD_FAILURE() << "format " << info(asset.format).name; return {};
    }
}

// One colour stored in every integer layout (grey 0x80 and alpha 0x40, the
// same fraction of 255 and of 65535): each draws the same linear colour as
// RGBA 8-bit does, sRGB or not, with its mips and without. 16-bit and grey
// files marked sRGB drew as if linear.
TEST(ImageFromDecoded, EveryIntegerLayoutDrawsTheSameColour) {
    const PixelLayout layouts[] = {PixelLayout::L8,  PixelLayout::La8,  PixelLayout::Rgb8,  PixelLayout::Rgba8,
                                   PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
    for (const bool srgb : {false, true}) {
        for (const bool mips : {false, true}) {
            // Set by the first layout, L8, and renewed for each pair of srgb and mips, so the
            // layouts are compared only under the same settings.
            std::optional<std::array<float, 4>> reference;
            for (const PixelLayout layout : layouts) {
                const LayoutInfo& shape = info(layout);
                DecodedImage image{8, 8, layout, {}};
                for (size_t p = 0; p < 64; ++p) {
                    for (uint8_t c = 0; c < shape.channels; ++c) {
                        // Alpha is the fourth channel, or the second in a grey and alpha layout.
                        const bool alpha = c == 3 || (shape.channels == 2 && c == 1);
                        const uint8_t value = alpha ? 0x40 : 0x80;
                        // Repeating the byte keeps the fraction and makes byte order irrelevant:
                        // 0x8080 / 65535 equals 0x80 / 255, because 65535 is 255 * 257.
                        for (uint8_t b = 0; b < shape.bytes_per_channel; ++b) image.bytes.push_back(value);
                    }
                }
                const ImageAsset asset = build_uncompressed_maybe_mips(image, srgb, AssetUsage::MainAndRender, mips);
                std::array<float, 4> colour = sampled(asset);
                const bool has_alpha = shape.channels == 2 || shape.channels == 4;
                // Alpha is checked against its stored fraction even when srgb is set, so decoding
                // it along with the colour would fail here. A layout without alpha must read as
                // opaque.
                EXPECT_FLOAT_EQ(colour[3], has_alpha ? 0x40 / 255.0f : 1.0f) << shape.name;
                colour[3] = 0.0f;
                if (!reference) reference = colour;
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(colour[c], (*reference)[c], 1e-6f) << shape.name << " srgb " << srgb << " mips " << mips;
                }
            }
            // Agreement between layouts would also hold if all were wrong alike, so the shared
            // value is pinned too: 0x80 decoded as sRGB, or plain 128 / 255.
            EXPECT_NEAR((*reference)[0], srgb ? 0.2158605f : 0x80 / 255.0f, 1e-6f);
        }
    }
}

TEST(ProceduralMips, BoxAverageTruncates) {
    ImageAsset image;
    image.width = 3;
    image.height = 3;
    image.bytes.assign(3 * 3 * 4, 0);
    const uint8_t values[4] = {1, 1, 1, 2};  // pixels (0,0), (1,0), (0,1), (1,1)
    // Pixel indices in rows of three, so (0,1) is 3 and (1,1) is 4; times 4 below they address the
    // red bytes.
    const size_t at[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) image.bytes[at[i] * 4] = values[i];
    image.bytes[8 * 4] = 200;  // (2,2) is outside the 1x1 level's four taps
    gen_procedural_mipmap(image);
    ASSERT_EQ(image.mip_levels, 2u);
    ASSERT_EQ(image.bytes.size(), (9u + 1u) * 4u);
    // Byte 36 is the red of the second level, right after the nine RGBA pixels of the first.
    EXPECT_EQ(image.bytes[36], 1);  // (1 + 1 + 1 + 2) / 4 = 1.25, truncated
}

// Level k starts after the earlier levels of all six layers: level 1 at 64 * 6 = 384 and level 3
// at (64 + 16 + 16) * 6 = 576. layer_bytes counts one layer only.
TEST(LevelSpans, LevelsFollowEachOtherWithTheirLayers) {
    ImageAsset cube;
    cube.width = cube.height = 8;
    cube.layers = 6;
    cube.mip_levels = 4;
    cube.format = TextureFormat::Bc3RgbaUnorm;
    cube.bytes.assign((64 + 16 + 16 + 16) * 6, 0);  // 8x8 is four blocks; 4x4, 2x2 and 1x1 one each
    const std::vector<LevelSpan> spans = level_spans(cube);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[1].offset, 64u * 6u);
    EXPECT_EQ(spans[3].width, 1u);
    EXPECT_EQ(spans[3].layer_bytes, 16u);
    // One byte short of the 672 that the fields call for, the asset gets no spans at all rather
    // than a shortened list.
    cube.bytes.pop_back();
    EXPECT_TRUE(level_spans(cube).empty());
}

}  // namespace
