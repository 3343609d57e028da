// BC3 compression: padding to whole blocks, the mip chain's levels, the
// encoder's parameters, and what is handed back uncompressed.

#include "velor_image/bc3.hpp"

#include <gtest/gtest.h>
#include <squish.h>

#include <random>

namespace {

using namespace velor_image;

std::vector<uint8_t> opaque_red(uint32_t w, uint32_t h) {
    std::vector<uint8_t> p(size_t{w} * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i] = 255, p[i + 3] = 255;
    return p;
}

// 5x3 rounds up to 8x4, which is two blocks of 16 bytes. Alpha can be compared exactly because the
// blocks hold only the values 0 and 255.
TEST(Bc3, OddSizesArePaddedWithTransparentBlack) {
    const CompressedLevel level = compress_rgba8_to_gpu(opaque_red(5, 3), 5, 3, true);
    EXPECT_EQ(level.width, 8u);
    EXPECT_EQ(level.height, 4u);
    EXPECT_EQ(level.bytes.size(), 32u);
    EXPECT_EQ(level.format, TextureFormat::Bc3RgbaUnormSrgb);
    std::vector<uint8_t> decoded(8 * 4 * 4);
    squish::DecompressImage(decoded.data(), 8, 4, level.bytes.data(), squish::kDxt5);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t* px = decoded.data() + (y * 8 + x) * 4;
            const bool padding = x >= 5 || y >= 3;
            EXPECT_EQ(px[3], padding ? 0 : 255) << x << "," << y;
            // Red is enough here, since green and blue are 0 in the source as well as in the
            // padding.
            if (padding) {
                EXPECT_EQ(px[0], 0) << x << "," << y;
            }
        }
    }
}

TEST(Bc3, ChainHasOneLevelPerHalvingDownToOneByOne) {
    auto chain = compress_rgba8_raw_to_gpu_with_mips(opaque_red(300, 200), 300, 200, false);
    ASSERT_TRUE(chain.has_value());
    // 300 halves eight times to reach 1, which with the base makes nine levels; the reported size
    // stays the unpadded 300x200.
    EXPECT_EQ(chain->mip_levels, 9u);
    EXPECT_EQ(chain->width, 300u);
    EXPECT_EQ(chain->height, 200u);
    EXPECT_EQ(chain->format, TextureFormat::Bc3RgbaUnorm);
    size_t expected = 0;
    // The shorter side reaches 0 first, as 200 >> 8 is 0 while 300 >> 8 is 1, so each side is held
    // at 1 or more.
    for (uint32_t k = 0; k < 9; ++k) expected += level_bytes(chain->format, std::max(1u, 300u >> k), std::max(1u, 200u >> k));
    EXPECT_EQ(chain->bytes.size(), expected);
    // The last level, 1x1, is one block whose texel keeps the image's colour.
    uint8_t last[64];
    squish::Decompress(last, chain->bytes.data() + chain->bytes.size() - 16, squish::kDxt5);
    EXPECT_GE(last[0], 250);
    EXPECT_EQ(last[3], 255);
}

// Noise from a fixed seed makes the blocks depend on the fit and the metric, so comparing bytes
// with squish's own output notices a change in either. 32x16 is whole blocks already, so no
// padding comes between the two inputs.
TEST(Bc3, UsesClusterFitWithLuminanceWeights) {
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(32 * 16 * 4);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
    const CompressedLevel level = compress_rgba8_to_gpu(pixels, 32, 16, false);
    std::vector<uint8_t> expected(level.bytes.size());
    float metric[3] = {0.2126f, 0.7152f, 0.0722f};
    squish::CompressImage(pixels.data(), 32, 16, expected.data(), squish::kDxt5 | squish::kColourClusterFit, metric);
    EXPECT_EQ(level.bytes, expected);
}

TEST(Bc3, WrongLengthAndIncompressibleImagesAreHandedBack) {
    // 2x2 RGBA needs 16 bytes; the 10 given come back as the error value, so the caller does not
    // lose its pixels.
    auto wrong = compress_rgba8_raw_to_gpu_with_mips(std::vector<uint8_t>(10), 2, 2, false);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().size(), 10u);

    // Both refused buffers have the right length for their size, so it is the 15 pixel side and
    // the 16-bit channels that count. The 16x16 grey image is accepted and gives sides of 16, 8,
    // 4, 2 and 1.
    DecodedImage narrow{15, 200, PixelLayout::Rgba8, std::vector<uint8_t>(15 * 200 * 4)};
    EXPECT_FALSE(compress_dynamic_to_gpu_with_mips(narrow, true).has_value());
    DecodedImage deep{32, 32, PixelLayout::Rgba16, std::vector<uint8_t>(32 * 32 * 8)};
    EXPECT_FALSE(compress_dynamic_to_gpu_with_mips(deep, true).has_value());
    DecodedImage luma{16, 16, PixelLayout::L8, std::vector<uint8_t>(16 * 16, 200)};
    auto chain = compress_dynamic_to_gpu_with_mips(luma, true);
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->mip_levels, 5u);
}

}  // namespace
