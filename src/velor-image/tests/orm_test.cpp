// ORM packing: the roughness source sets the size, sRGB bytes are decoded,
// a differing source is resampled with one warning, wide sources give float
// results, unsupported formats are refused by role.

#include "velor_image/orm.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace {

using namespace velor_image;

// Takes one red value per pixel and sizes the data from that list, not from w and h. A list
// shorter than w * h therefore gives an image with too little data, which RefusedSources relies
// on. Green and blue stay 0 and alpha is 255, so any other value in a packed result must have come
// from red.
ImageAsset rgba8(uint32_t w, uint32_t h, TextureFormat format, std::vector<uint8_t> reds) {
    ImageAsset image;
    image.width = w;
    image.height = h;
    image.format = format;
    image.bytes.resize(reds.size() * 4, 0);
    for (size_t i = 0; i < reds.size(); ++i) image.bytes[4 * i] = reds[i], image.bytes[4 * i + 3] = 255;
    return image;
}

TEST(Orm, SrgbRoughnessAndSmallerMetallic) {
    velor_log_test::LogCapture log("velor_image::orm");
    const ImageAsset roughness = rgba8(4, 4, TextureFormat::Rgba8UnormSrgb, std::vector<uint8_t>(16, 128));
    // Both rows are 0, 255, so the resampled value changes only along x and the expected bytes
    // hold for every result row.
    const ImageAsset metallic = rgba8(2, 2, TextureFormat::Rgba8Unorm, {0, 255, 0, 255});
    auto orm = synthesize_orm(&roughness, &metallic);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(orm.has_value()) << orm.error();
    EXPECT_EQ(orm->width, 4u);
    EXPECT_EQ(orm->height, 4u);
    EXPECT_EQ(orm->format, TextureFormat::Rgba8Unorm);
    // 128/255 decoded from sRGB is 0.2158, so green is 55, not 128.
    EXPECT_EQ(std::vector<uint8_t>(orm->bytes.begin(), orm->bytes.begin() + 4), (std::vector<uint8_t>{255, 55, 0, 255}));
    // Bilinear with pixel centres: result column 1 sits at source x 0.25 between 0 and 255.
    EXPECT_EQ(orm->bytes[1 * 4 + 2], 64);
    // Column 3 maps to source x (3 + 0.5) * 2 / 4 - 0.5 = 1.25, past the last texel centre, so it
    // is held at the edge value 255.
    EXPECT_EQ(orm->bytes[3 * 4 + 2], 255);
    if (log.active()) {
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"ORM source resolution 2x2 differs from 4x4; resampled bilinearly"});
    }
}

TEST(Orm, HalfFloatMetallicAloneGivesFloatResult) {
    ImageAsset metallic;
    metallic.width = 3;
    metallic.height = 1;
    metallic.format = TextureFormat::Rgba16Float;
    const uint16_t halves[3] = {0x3800 /* 0.5 */, 0x3c00 /* 1 */, 0xbc00 /* -1 */};
    // Four 16-bit halves make 8 bytes a pixel.
    metallic.bytes.resize(3 * 8);
    for (size_t i = 0; i < 3; ++i) {
        const uint16_t px[4] = {halves[i], 0, 0, 0x3c00};
        std::memcpy(metallic.bytes.data() + 8 * i, px, 8);
    }
    // Without a roughness image the size comes from the metallic one, and the roughness channel is
    // filled with 1.
    auto orm = synthesize_orm(nullptr, &metallic);
    ASSERT_TRUE(orm.has_value()) << orm.error();
    EXPECT_EQ(orm->format, TextureFormat::Rgba32Float);
    std::vector<float> px(12);
    std::memcpy(px.data(), orm->bytes.data(), 48);
    // Metallic lands in blue: 0.5 and 1 pass through, and -1 is clamped to 0. Red and alpha are 1
    // throughout.
    EXPECT_EQ(px, (std::vector<float>{1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 0, 1}));
}

// Grey files: one byte a pixel, grey and alpha two, 16-bit ones widened to RGBA16.
TEST(Orm, GreyFilesGiveTheirGrey) {
    ImageAsset grey;
    grey.width = 2;
    grey.height = 1;
    grey.format = TextureFormat::R8Unorm;
    grey.bytes = {51, 255};
    ImageAsset grey_alpha = grey;
    grey_alpha.format = TextureFormat::Rg8Unorm;
    // Pairs of grey and alpha. The alpha of 7 must not show up in the result; only the greys 0 and
    // 102 reach blue.
    grey_alpha.bytes = {0, 7, 102, 7};
    auto orm = synthesize_orm(&grey, &grey_alpha);
    ASSERT_TRUE(orm.has_value()) << orm.error();
    EXPECT_EQ(orm->format, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(orm->bytes, (std::vector<uint8_t>{255, 51, 0, 255, 255, 255, 102, 255}));

    ImageAsset wide = grey;
    wide.format = TextureFormat::Rgba16Unorm;
    // One white and one black texel, both opaque, so green must read 1 and then 0 while the absent
    // metallic source leaves blue at 1.
    const uint16_t texels[8] = {65535, 65535, 65535, 65535, 0, 0, 0, 65535};
    wide.bytes.resize(sizeof(texels));
    std::memcpy(wide.bytes.data(), texels, sizeof(texels));
    auto from_wide = synthesize_orm(&wide, nullptr);
    ASSERT_TRUE(from_wide.has_value()) << from_wide.error();
    std::vector<float> px(8);
    std::memcpy(px.data(), from_wide->bytes.data(), 32);
    EXPECT_EQ(px, (std::vector<float>{1, 1, 1, 1, 1, 0, 1, 1}));
}

TEST(Orm, RefusedSources) {
    ImageAsset packed;
    packed.width = packed.height = 2;
    packed.format = TextureFormat::Rg11b10Ufloat;
    // 16 bytes are the full 2x2 image at 4 bytes a pixel, so it is the format that is refused and
    // not the amount of data.
    packed.bytes.assign(16, 0);
    auto refused = synthesize_orm(&packed, nullptr);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "unsupported roughness source format rg11b10ufloat");
    ImageAsset short_grey;
    short_grey.width = short_grey.height = 2;
    short_grey.format = TextureFormat::R8Unorm;
    // Three bytes for four pixels. Data that is too short is reported with the same text as a
    // format that cannot be read.
    short_grey.bytes.assign(3, 0);
    EXPECT_EQ(synthesize_orm(&short_grey, nullptr).error(), "unsupported roughness source format r8unorm");
    EXPECT_EQ(synthesize_orm(nullptr, nullptr).error(), "no source images");
    // Three reds give 12 bytes where 4x4 needs 64. Passed as the second argument, the image is
    // named as the metallic source in the error.
    ImageAsset short_data = rgba8(4, 4, TextureFormat::Rgba8Unorm, {1, 2, 3});
    EXPECT_EQ(synthesize_orm(nullptr, &short_data).error(), "unsupported metallic source format rgba8unorm");
    // The smallest subnormal half is 2^-24, a value that an exponent-only conversion would lose;
    // 0x7c00 is positive infinity.
    EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(half_to_float(0x7c00)));
}

}  // namespace
