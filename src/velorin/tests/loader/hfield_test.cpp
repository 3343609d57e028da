/*
 * Feeds small in-memory height fields to the loader and checks the grid that comes back or the
 * exact text of the refusal. Helpers build a source description and the bytes it refers to,
 * load_one joins the two through a byte map instead of the disk, and the tests read the result
 * under the key "field". The cases cover the raw binary format, inline buffers and images, and the
 * last test takes the same kind of source through the buffer-based asset loader.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "common_compiler/error.hpp"
#include "velorin/loader/asset.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using common_compiler::error::display;
using velorin::loader::ByteMap;
using velorin::loader::HFieldSetLoader;

// Lays out the raw format: two 32-bit counts, then one 32-bit float per height. A 2 x 3 grid takes
// 8 + 4 x 6 = 32 bytes. Heights are not checked against the counts, so a case can pair a header
// with the wrong amount of data, and extra appends that many zero bytes.
std::vector<uint8_t> raw_file(uint32_t nrow, uint32_t ncol, const std::vector<float>& heights, size_t extra = 0) {
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t value) {
        // Shifting writes the least significant byte first whatever the host's byte order.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(nrow);
    put(ncol);
    for (float h : heights) put(std::bit_cast<uint32_t>(h));
    bytes.resize(bytes.size() + extra);
    return bytes;
}

// Without a content type the loader has just the file name's suffix to go by.
kvr::assets::HFieldSource path_source(std::string path, std::optional<std::string> content_type = std::nullopt) {
    kvr::assets::HFieldSource source;
    source.source_type = kvr::assets::hfield_source_type::Path{std::move(path), std::move(content_type)};
    return source;
}

kvr::assets::HFieldSource buffer_source(uint64_t nrow, uint64_t ncol, std::vector<float> heights) {
    kvr::assets::HFieldSource source;
    source.nrow = nrow;
    source.ncol = ncol;
    source.source_type = kvr::assets::hfield_source_type::Buffer{std::move(heights), "b"};
    return source;
}

// The map's keys must carry the "assets/" prefix, since the loader looks up "t.hfield" as
// "assets/t.hfield". The name "field" given here is the one quoted in the expected error texts.
auto load_one(kvr::assets::HFieldSource source, ByteMap bytes) {
    return HFieldSetLoader("assets", {{"field", std::move(source)}}).load_from_bufs(bytes);
}

struct RawCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // nullptr: loads
};

// ZeroRows has exactly the 8 bytes its 0 x 3 header calls for, so its size is right and the
// refusal has to come from the check on the dimensions.
TEST(HeightField, RawFileSizesAndHeaders) {
    const RawCase cases[] = {
        {"ExactSize", raw_file(2, 3, std::vector<float>(6, 0.0f)), nullptr},
        {"OneByteTooMany", raw_file(2, 3, std::vector<float>(6, 0.0f), 1),
         "unexpected file size in file: \"assets/t.hfield\""},
        {"ZeroRows", raw_file(0, 3, {}), "non-positive hfield dimensions in file : \"assets/t.hfield\""},
        // 8 + 4 x 2^31 x 2^31 wraps to 8 in 64 bits: the header alone must not pass.
        {"CountsWhoseSizeWraps", raw_file(1u << 31, 1u << 31, {}), "unexpected file size in file: \"assets/t.hfield\""},
        {"ShorterThanHeader", std::vector<uint8_t>(7),
         "hfield file shorter than its 8-byte header: \"assets/t.hfield\""},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = load_one(path_source("t.hfield"), {{"assets/t.hfield", c.bytes}});
        if (c.error == nullptr) {
            ASSERT_TRUE(loaded) << display(loaded.error());
            EXPECT_EQ(loaded->at("field").nrow, 2u);
            EXPECT_EQ(loaded->at("field").ncol, 3u);
        } else {
            // Stops the test before error() is read from a result that holds a value.
            ASSERT_FALSE(loaded);
            EXPECT_EQ(display(loaded.error()), c.error);
        }
    }
}

TEST(HeightField, NormalisationSpacingAndBounds) {
    // The first height is the lowest, so normalisation has to lift the grid by 2 to bring it to
    // zero.
    kvr::assets::HFieldSource source = buffer_source(3, 5, {-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    source.size = {1.0f, 2.0f};
    source.height_scale = 3.0f;
    auto loaded = load_one(source, {});
    ASSERT_TRUE(loaded) << display(loaded.error());
    const auto& field = loaded->at("field");
    EXPECT_FLOAT_EQ(field.heights[0], 0.0f);
    EXPECT_FLOAT_EQ(field.heights[1], 2.0f / 3.0f * 3.0f);
    // The size holds half extents. Along x, 2 x 1 is shared by the 4 gaps between 5 columns,
    // giving 0.5; along y, 2 x 2 over the 2 gaps between 3 rows gives 2. Dividing by the number of
    // samples instead of gaps would fail here.
    EXPECT_FLOAT_EQ(field.spacing[0], 0.5f);
    EXPECT_FLOAT_EQ(field.spacing[1], 2.0f);
    EXPECT_FLOAT_EQ(field.local_box.min[0], -1.0f);
    EXPECT_FLOAT_EQ(field.local_box.min[1], -2.0f);
    EXPECT_FLOAT_EQ(field.local_box.min[2], -1000.0f);
    EXPECT_FLOAT_EQ(field.local_box.max[2], 2.0f);

    // Equal heights have no range: zero, not 0/0.
    for (float level : {0.0f, 4.0f}) {
        auto flat = load_one(buffer_source(2, 2, std::vector<float>(4, level)), {});
        ASSERT_TRUE(flat);
        // A NaN from dividing by a zero range compares unequal to zero, so this would catch it.
        for (float h : flat->at("field").heights) EXPECT_EQ(h, 0.0f);
    }
}

// Each source is wrong in one respect, so the message shows which check refused it. OneRow and
// NoHeights hold as many heights as their counts call for (4 for 1 x 4, 0 for 0 x 0) and fail on
// the minimum grid, while t.bmp has its bytes in the map and fails on its suffix.
TEST(HeightField, RefusedGridsAndSources) {
    const struct {
        const char* name;
        kvr::assets::HFieldSource source;
        ByteMap bytes;
        const char* error;
    } cases[] = {
        {"OneRow",
         buffer_source(1, 4, {0, 1, 2, 3}),
         {},
         "height field 'field' needs at least 2 rows and 2 columns, has 1 x 4"},
        {"CountMismatch",
         buffer_source(2, 2, {0, 1, 2}),
         {},
         "height field 'field' has 3 heights, nrow x ncol is 2 x 2"},
        {"NoHeights",
         buffer_source(0, 0, {}),
         {},
         "height field 'field' needs at least 2 rows and 2 columns, has 0 x 0"},
        {"UnknownSuffix", path_source("t.bmp"), {{"assets/t.bmp", {1}}}, "Unsupported file suffix"},
        {"MissingBytes", path_source("t.hfield"), {}, "failed to load buf: assets/t.hfield"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = load_one(c.source, c.bytes);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(display(loaded.error()), c.error);
    }
}

// A 2 x 2 grey PNG, top row bright, bottom row dark.
std::vector<uint8_t> png_two_rows() {
    const uint8_t pixels[] = {255, 255, 0, 0};
    std::vector<uint8_t> out;
    // The lambda captures nothing because the library takes a plain function pointer, so the
    // output vector travels through the context argument. Appending keeps the result whole even if
    // the data arrives in several pieces.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, 2, 2, 1, pixels, 2);
    return out;
}

// The second pair gives PNG bytes a .hfield name and an image/png content type. It loads only if
// the content type wins over the suffix.
TEST(HeightField, PngRowsBottomUpAndContentTypeFirst) {
    for (const auto& [name, content_type] : {std::pair{"t.png", std::optional<std::string>()},
                                             std::pair{"t.hfield", std::optional<std::string>("image/png")}}) {
        SCOPED_TRACE(name);
        auto loaded = load_one(path_source(name, content_type), {{std::string("assets/") + name, png_two_rows()}});
        ASSERT_TRUE(loaded) << display(loaded.error());
        const auto& field = loaded->at("field");
        // The bright row is first in the image but last here: row 0 of the grid is the bottom of
        // the picture, and 255 becomes 1.
        EXPECT_EQ(field.heights, (std::vector<float>{0, 0, 1, 1}));
    }
    auto broken = load_one(path_source("t.png"), {{"assets/t.png", {1, 2, 3}}});
    ASSERT_FALSE(broken);
    // Just the start and the end of the message are compared, which leaves the form of the path
    // between them open.
    EXPECT_EQ(display(broken.error()).rfind("creating dynamic image failed in file: \"", 0), 0u) << display(broken.error());
    EXPECT_TRUE(display(broken.error()).ends_with("assets/t.png\"")) << display(broken.error());
    // A JPEG whose Huffman table would overrun the decoder's, under a .png name.
    const std::vector<uint8_t> overrun = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC4, 0x54, 0x00, 0x00, 0x00, 0xBD, 0xFF};
    auto refused = load_one(path_source("t.png"), {{"assets/t.png", overrun}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(display(refused.error()),
              "height field 'field': JPEG Huffman table 0 of class 0 holds 444 codes, more than 256");
    // A 16-bit PNM, which the decoder reads past its buffer when asked for three channels.
    const std::string pnm = "P6 2 2 65535\n" + std::string(24, '\x7f');
    // The 24 bytes are complete for 2 x 2 pixels of 3 channels at 2 bytes each, so the refusal is
    // about the sample width and not about missing data.
    auto sixteen = load_one(path_source("t.png"), {{"assets/t.png", std::vector<uint8_t>(pnm.begin(), pnm.end())}});
    ASSERT_FALSE(sixteen);
    EXPECT_EQ(display(sixteen.error()), "height field 'field': 16-bit PNM images (maximum value 65535) are not read");
}

TEST(HeightField, BufferLoaderKeysMatchTheFileLoader) {
    kvr::assets::AssetSpecs assets;
    assets.hfields.emplace("terrain", path_source("./sub/../t.hfield"));
    // The source path "./sub/../t.hfield" has to be joined to "scenes" and normalised to
    // "scenes/t.hfield" to find this entry; a plain join of the strings would miss it.
    const velorin::loader::BufAssetLoader loader({{"scenes/t.hfield", raw_file(2, 2, {0, 1, 2, 3})}}, "scenes");
    auto loaded = loader.load_asset(assets);
    ASSERT_TRUE(loaded) << display(loaded.error());
    ASSERT_EQ(loaded->hfields.assets.size(), 1u);
    EXPECT_EQ(loaded->hfields.assets[0].asset_name, "terrain");
}

}  // namespace
