// Procedural textures: the patterns' pixels, marks, cube faces, compression
// and the refused requests.

#include "velor_image/procedural.hpp"

#include <gtest/gtest.h>

namespace {

using namespace velor_image;
namespace visuals = korvane_scene_descriptor::visuals;

constexpr std::array<float, 3> kBlack{0, 0, 0}, kWhite{1, 1, 1}, kRed{1, 0, 0};

// Builds a request with a fixed red mark colour, so a mark shows as R in row() against the black
// and white patterns. A refusal is recorded as a failure, but the test goes on with an empty
// image.
ImageAsset make(ProceduralPattern pattern, float w, float h, std::array<float, 3> one, std::array<float, 3> two,
                visuals::Mark mark = visuals::Mark::None_, visuals::TextureType type = visuals::TextureType::D2) {
    ProceduralRequest request{pattern, {one, two, w, h, mark, kRed}, type};
    auto image = procedural_texture(request);
    EXPECT_TRUE(image.has_value()) << (image ? "" : image.error());
    return image ? *image : ImageAsset{};
}

// One letter per pixel of a row: B black, W white, R red, o other.
std::string row(const ImageAsset& image, uint32_t y, uint32_t layer_offset = 0) {
    // layer_offset counts pixel rows, not layers: for a cube with faces 32 high, 2 * 32 reaches
    // the top of layer 2. Alpha plays no part in the letter.
    std::string out;
    for (uint32_t x = 0; x < image.width; ++x) {
        const uint8_t* p = image.bytes.data() + ((size_t{layer_offset} + y) * image.width + x) * 4;
        // Matches are exact, so a value that is off by one, such as 254, shows as o and fails the
        // comparison.
        out += p[0] == 0 && p[1] == 0 && p[2] == 0       ? 'B'
               : p[0] == 255 && p[1] == 255 && p[2] == 255 ? 'W'
               : p[0] == 255 && p[1] == 0 && p[2] == 0     ? 'R'
                                                           : 'o';
    }
    return out;
}

TEST(Procedural, CheckerQuadrants) {
    const ImageAsset c = make(ProceduralPattern::Checker, 4, 4, kBlack, kWhite);
    EXPECT_EQ(c.format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(row(c, 0), "BBWW");
    EXPECT_EQ(row(c, 1), "BBWW");
    EXPECT_EQ(row(c, 2), "WWBB");
    EXPECT_EQ(row(c, 3), "WWBB");
    // An odd size splits at the halves rounded down, here column 2 and row 1. Row 1 is thus
    // already in the lower half: without the mark it would read WWBBB, and the one-pixel edge
    // turns its first and last pixels red.
    const ImageAsset edged = make(ProceduralPattern::Checker, 5, 3, kBlack, kWhite, visuals::Mark::Edge);
    EXPECT_EQ(row(edged, 0), "RRRRR");
    EXPECT_EQ(row(edged, 1), "RWBBR");
    EXPECT_EQ(row(edged, 2), "RRRRR");
}

TEST(Procedural, ChannelBytesTruncateAndClamp) {
    EXPECT_EQ(channel_byte(1.2f), 255);
    EXPECT_EQ(channel_byte(-0.5f), 0);
    // 0.999 * 255 is 254.745; rounding instead of truncating would give 255.
    EXPECT_EQ(channel_byte(0.999f), 254);
    const ImageAsset flat = make(ProceduralPattern::Flat, 2, 2, {1.2f, -0.5f, 0.999f}, kBlack);
    EXPECT_EQ(std::vector<uint8_t>(flat.bytes.begin(), flat.bytes.begin() + 4), (std::vector<uint8_t>{255, 0, 254, 255}));
}

TEST(Procedural, CrossMarkAndRadialGradient) {
    const ImageAsset crossed = make(ProceduralPattern::Flat, 8, 8, kBlack, kWhite, visuals::Mark::Cross);
    // The cross is one pixel wide and runs through index 8 / 2 = 4 in both directions, so row 0
    // meets only its vertical bar and row 4 is wholly red.
    EXPECT_EQ(row(crossed, 0), "BBBBRBBB");
    EXPECT_EQ(row(crossed, 4), "RRRRRRRR");
    const ImageAsset gradient = make(ProceduralPattern::Gradient, 16, 16, kBlack, kWhite);
    // The centre is pixel index 8 itself, with no half-pixel shift. Index 0 is then 8 pixels away,
    // a full radius, while the corner lies at about 1.41 radii and is held at the second colour.
    EXPECT_EQ(row(gradient, 8)[8], 'B');  // the centre: r = 0
    EXPECT_EQ(row(gradient, 8)[0], 'W');  // the middle of an edge: r = 1
    EXPECT_EQ(row(gradient, 0)[0], 'W');  // corners stay at rgb2
}

TEST(Procedural, SkyboxCubes) {
    // A skybox is requested as six faces stacked in one column, hence 192 = 6 * 32. The result
    // reports them as layers.
    const ImageAsset sky = make(ProceduralPattern::Gradient, 32, 192, kBlack, kWhite, visuals::Mark::None_,
                                visuals::TextureType::Skybox);
    EXPECT_TRUE(sky.cube_view);
    EXPECT_EQ(sky.layers, 6u);
    EXPECT_EQ(sky.width, 32u);
    EXPECT_EQ(row(sky, 0, 2 * 32), std::string(32, 'B'));  // +Y is rgb1
    EXPECT_EQ(row(sky, 0, 3 * 32), std::string(32, 'W'));  // -Y is rgb2
    const uint8_t* half = sky.bytes.data() + size_t{16} * 32 * 4;  // row 16 of +X
    EXPECT_EQ(half[0], 127);                                        // 0.5 x 255, truncated
    const ImageAsset flat = make(ProceduralPattern::Flat, 4, 24, kBlack, kWhite, visuals::Mark::None_,
                                 visuals::TextureType::Skybox);
    // Flat skyboxes do not share the gradient's colour order: here +X has the first colour and +Y
    // the second, while the gradient gives +Y the first.
    EXPECT_EQ(row(flat, 0, 0), "BBBB");
    EXPECT_EQ(row(flat, 0, 2 * 4), "WWWW");
}

TEST(Procedural, CompressedWithMips) {
    ProceduralRequest request{ProceduralPattern::Flat, {kRed, kBlack, 20, 20}, visuals::TextureType::D2, true, true};
    auto image = procedural_texture(request);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->format, TextureFormat::Bc3RgbaUnormSrgb);
    EXPECT_EQ(image->width, 20u);
    // 20, 10, 5, 2, 1: each level halves the size, rounded down, which makes five.
    EXPECT_EQ(image->mip_levels, 5u);
    // The same request without compression must keep its mip count and change only the format.
    request.compress = false;
    image = procedural_texture(request);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(image->mip_levels, 5u);  // box mips down to 1x1
}

TEST(Procedural, RefusedRequests) {
    // An accepted request returns an empty string, so one that should have been refused fails the
    // text comparison instead of reading an error that is not there.
    auto refuse = [](ProceduralPattern p, float w, float h, visuals::TextureType type) {
        auto image = procedural_texture({p, {kBlack, kWhite, w, h}, type});
        return image ? std::string() : image.error();
    };
    EXPECT_EQ(refuse(ProceduralPattern::Gradient, 4, 4, visuals::TextureType::EnvHDR), kUnsupportedEnvPattern);
    EXPECT_EQ(refuse(ProceduralPattern::Flat, 4, 4, visuals::TextureType::Probe), kUnsupportedEnvPattern);
    // One side below 2 is enough for a refusal, even though the height of 5 would do. The sizes
    // are passed as floats but printed as whole numbers.
    EXPECT_EQ(refuse(ProceduralPattern::Checker, 1, 5, visuals::TextureType::D2),
              "a checker needs at least 2x2 pixels, got 1x5");
    // Six times the width of 4 is 24, not 20.
    EXPECT_EQ(refuse(ProceduralPattern::Flat, 4, 20, visuals::TextureType::Skybox),
              "a skybox pattern needs a height of six times its width, got 4x20");
    // A checker ignores its type; a zero size gives an image without pixels.
    auto empty = procedural_texture({ProceduralPattern::Checker, {kBlack, kWhite, 0, 4}, visuals::TextureType::Skybox});
    // 0x4 is below the 2x2 minimum of a checker and is not six times as high as wide, yet it
    // succeeds: a zero size is not treated as a checker that is too small.
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->data_present);
    EXPECT_FALSE(empty->cube_view);
}

}  // namespace
