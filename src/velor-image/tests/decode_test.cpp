// Decoding by hint and by signature: PNG through the codec and back, the
// OpenEXR layout choice (RGB first, then luminance, else the layout refusal),
// and the errors of unsupported and unknown formats.

#include "velor_image/decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "exr_files.hpp"
#include "velor_image/write.hpp"
#include "velor_utils/utf8.hpp"

namespace {

using namespace velor_image;
using velor_image_test::ExrLayer;
using velor_image_test::write_exr;

std::vector<float> floats(const DecodedImage& image) {
    std::vector<float> out(image.bytes.size() / 4);
    std::memcpy(out.data(), image.bytes.data(), image.bytes.size());
    return out;
}

TEST(Decode, PngRoundTripsThroughTheWriter) {
    std::vector<uint8_t> pixels(3 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 11);
    auto png = encode_png(pixels, 3, 2);
    ASSERT_TRUE(png.has_value()) << png.error();
    for (const FormatHint& h : {FormatHint{hint::None{}}, FormatHint{hint::Extension{"PNG"}}}) {
        auto image = dyn_image_from_buffer(*png, h);
        ASSERT_TRUE(image.has_value()) << image.error().text;
        EXPECT_EQ(image->width, 3u);
        EXPECT_EQ(image->height, 2u);
        EXPECT_EQ(image->layout, PixelLayout::Rgba8);
        EXPECT_EQ(image->bytes, pixels);
    }
}

TEST(Decode, ExrLayoutChoice) {
    const std::vector<float> y = {0.25f, 0.5f}, a = {0.75f, 1.0f}, zero = {0.0f, 0.0f};
    auto ya = decode_exr(write_exr(2, 1, {ExrLayer{{{"Y", y}, {"A", a}}}}));
    ASSERT_TRUE(ya.has_value()) << ya.error().text;
    EXPECT_EQ(ya->layout, PixelLayout::Rgba32F);
    EXPECT_EQ(floats(*ya), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.75f, 0.5f, 0.5f, 0.5f, 1.0f}));

    auto y_only = decode_exr(write_exr(2, 1, {ExrLayer{{{"Y", y}}}}));
    ASSERT_TRUE(y_only.has_value()) << y_only.error().text;
    EXPECT_EQ(floats(*y_only)[3], 1.0f);

    // The first layer with R, G and B decides, though a later one has Y.
    const std::vector<float> r = {1.0f, 2.0f}, g = {3.0f, 4.0f}, b = {5.0f, 6.0f};
    auto rgb = decode_exr(write_exr(2, 1, {ExrLayer{{{"R", r}, {"G", g}, {"B", b}}}, ExrLayer{{{"Y", y}}}}));
    ASSERT_TRUE(rgb.has_value()) << rgb.error().text;
    EXPECT_EQ(rgb->layout, PixelLayout::Rgb32F);
    EXPECT_EQ(floats(*rgb), (std::vector<float>{1, 3, 5, 2, 4, 6}));
}

TEST(Decode, ExrWithoutColourOrLuminanceIsRefusedNamingItsLayers) {
    const std::vector<float> z = {1.0f};
    auto refused = dyn_image_from_buffer(write_exr(1, 1, {ExrLayer{{{"Z", z}}}}), hint::None{});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text,
              "exr channel layout [Z] (deep=false) is not decodable; only RGB(A) and Y luminance layouts are "
              "supported");
    auto two = decode_exr(write_exr(1, 1, {ExrLayer{{{"Z", z}, {"depth", z}}}, ExrLayer{{{"Z", z}}}}));
    ASSERT_FALSE(two.has_value());
    EXPECT_NE(two.error().text.find("[Z,depth | Z]"), std::string::npos) << two.error().text;
    // Hinted by extension the layout choice is skipped: the first layer's colour reads as zeros.
    auto hinted = dyn_image_from_buffer(write_exr(1, 1, {ExrLayer{{{"Z", z}}}}), hint::Extension{"exr"});
    ASSERT_TRUE(hinted.has_value()) << hinted.error().text;
    EXPECT_EQ(floats(*hinted), (std::vector<float>{0, 0, 0}));
}

// Channel names and the library's texts quote bytes of the file, and every
// error text is valid UTF-8: a channel name shows each byte as the code point
// of its value, the library's texts replace what is not UTF-8.
TEST(Decode, ExrTextsQuotingBytesThatAreNotUtf8AreValidUtf8) {
    const std::vector<float> z = {1.0f};
    auto layout = decode_exr(write_exr(1, 1, {ExrLayer{{{"Z\xff", z}, {"\xc3\xa9", z}}}}));
    ASSERT_FALSE(layout.has_value());
    EXPECT_TRUE(velor_utils::utf8::is_valid(layout.error().text)) << layout.error().text;
    EXPECT_NE(layout.error().text.find("[Z\u00FF,\u00C3\u00A9]"), std::string::npos) << layout.error().text;

    // The type attribute's type name "string" changed to "strin\x9e".
    std::vector<uint8_t> file = write_exr(1, 1, {ExrLayer{{{"Y", z}}}});
    const std::string type("type\0string\0", 12);
    const auto at = std::search(file.begin(), file.end(), type.begin(), type.end());
    ASSERT_NE(at, file.end());
    at[10] = 0x9e;
    auto header = decode_exr(file);
    ASSERT_FALSE(header.has_value());
    EXPECT_TRUE(velor_utils::utf8::is_valid(header.error().text)) << header.error().text;
    EXPECT_NE(header.error().text.find("of type \"strin\uFFFD\""), std::string::npos) << header.error().text;
}

TEST(Decode, BrokenAndUnsupportedInputs) {
    // A Huffman table that would overrun the decoder's, refused before the decoder sees it.
    const std::vector<uint8_t> overrun = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC4, 0x54, 0x00, 0x00, 0x00, 0xBD, 0xFF};
    auto jpeg = dyn_image_from_buffer(overrun, hint::None{});
    ASSERT_FALSE(jpeg.has_value());
    EXPECT_EQ(jpeg.error().text, "Jpeg decoding error: JPEG Huffman table 0 of class 0 holds 444 codes, more than 256");

    // A Radiance picture cut inside its pixels, refused by hint and by signature; whole, it decodes.
    std::string radiance = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 4\n";
    for (int i = 0; i < 8; ++i) radiance += std::string("\x80\x40\x20\x81", 4);
    const std::vector<uint8_t> whole(radiance.begin(), radiance.end());
    EXPECT_EQ(dyn_image_from_buffer(whole, hint::Extension{"hdr"}).value().layout, PixelLayout::Rgb32F);
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 16);
    for (const FormatHint& hint : {FormatHint{hint::None{}}, FormatHint{hint::Extension{"hdr"}}}) {
        auto decoded = dyn_image_from_buffer(cut, hint);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().text,
                  "Hdr decoding error: Radiance HDR file too short: its pixel data holds 1 of its 2 rows");
    }

    const std::vector<uint8_t> truncated_exr = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 'c'};
    auto broken = dyn_image_from_buffer(truncated_exr, hint::None{});
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().text.rfind("invalid exr header: ", 0), 0u) << broken.error().text;

    // A string attribute claiming 1.5 GiB, after the channel list (whose declared size the library
    // does not read by): refused before the library takes the memory.
    std::vector<uint8_t> huge_attribute = write_exr(1, 1, {ExrLayer{{{"Y", {0.5f}}}}});
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(huge_attribute.data()) + 8), "channels");
    const uint32_t wrong_list_size = 1;
    std::memcpy(huge_attribute.data() + 8 + 9 + 7, &wrong_list_size, 4);
    const std::string name("name\0string\0", 12);
    const uint32_t claimed = 0x60000000;
    std::vector<uint8_t> string_attribute(name.begin(), name.end());
    string_attribute.resize(string_attribute.size() + 4);
    std::memcpy(string_attribute.data() + name.size(), &claimed, 4);
    huge_attribute.insert(huge_attribute.begin() + 8 + 9 + 7 + 4 + (2 + 16 + 1), string_attribute.begin(),
                          string_attribute.end());
    auto huge = decode_exr(huge_attribute);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().text.rfind("invalid exr header: an attribute of 1610612736 bytes runs past the end of "
                                      "the file (",
                                      0),
              0u)
        << huge.error().text;

    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
    EXPECT_FALSE(dyn_image_from_buffer(junk, hint::None{}).has_value());
    auto ktx = dyn_image_from_buffer(junk, hint::Extension{"ktx2"});
    ASSERT_FALSE(ktx.has_value());
    EXPECT_EQ(ktx.error().text, "Ktx2");
    auto tga = dyn_image_from_buffer(junk, hint::Explicit{ImageFileFormat::Tga});
    ASSERT_FALSE(tga.has_value());
    EXPECT_EQ(tga.error().text, "Tga");
    EXPECT_FALSE(dyn_image_from_buffer(junk, hint::Extension{"png"}).has_value());
    EXPECT_FALSE(dyn_image_from_buffer(junk, hint::Extension{""}).has_value());
}

}  // namespace
