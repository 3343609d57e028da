// Skybox sheets cut into strips by their grid, the refused grids, and cube images.

#include "velor_image/skybox.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace {

using namespace velor_image;
using L = SkyboxLayout;

// Every pixel of cell (r, c) is (r, c, 7, 255).
DecodedImage labelled_sheet(uint32_t w, uint32_t h, uint32_t rows, uint32_t cols) {
    DecodedImage image{w, h, PixelLayout::Rgba8, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = image.bytes.data() + (size_t{y} * w + x) * 4;
            // The cell size is rounded down, so leftover pixels get a label past the last cell:
            // with w = 1026 and 4 columns a cell is 256 wide, and x = 1024 is labelled 4. A cut
            // that strays into the remainder is thus visible. The sheet needs at least one pixel
            // per row and column of the grid, or this divides by zero.
            px[0] = static_cast<uint8_t>(std::min(y / (h / rows), 255u));
            px[1] = static_cast<uint8_t>(std::min(x / (w / cols), 255u));
            px[2] = 7;
            px[3] = 255;
        }
    }
    return image;
}

// (row, column) of the cell each face of the strip came from, read at each face's corners.
std::vector<std::pair<int, int>> face_cells(const DecodedImage& strip) {
    std::vector<std::pair<int, int>> cells;
    const uint32_t ch = strip.height / kFaceCount;
    for (uint32_t k = 0; k < kFaceCount; ++k) {
        const uint8_t* first = strip.bytes.data() + size_t{k} * ch * strip.width * 4;
        // The last pixel of face k sits just before the start of face k + 1. Equal labels at both
        // ends show that the face was not cut across a cell border.
        const uint8_t* last = strip.bytes.data() + ((size_t{k} + 1) * ch * strip.width - 1) * 4;
        EXPECT_EQ(first[0], last[0]);
        EXPECT_EQ(first[1], last[1]);
        cells.emplace_back(first[0], first[1]);
    }
    return cells;
}

// Read row by row with four columns, so index i is cell (i / 4, i % 4): Back at index 7 is cell
// (1, 3), and Down at index 9 is cell (2, 1).
const std::vector<L> kCross = {L::Ignore, L::Up,    L::Ignore, L::Ignore, L::Left,   L::Front,
                               L::Right,  L::Back,  L::Ignore, L::Down,   L::Ignore, L::Ignore};

TEST(Skybox, HorizontalCrossGivesFacesInLayerOrder) {
    auto strip = extract_skybox_cubemap({3, 4, kCross}, labelled_sheet(64, 48, 3, 4));
    ASSERT_TRUE(strip.has_value()) << strip.error().text;
    EXPECT_EQ(strip->width, 16u);
    EXPECT_EQ(strip->height, 96u);
    // The strip's order is Right, Left, Up, Down, Front, Back, whatever the order in the grid.
    EXPECT_EQ(face_cells(*strip), (std::vector<std::pair<int, int>>{{1, 2}, {1, 0}, {0, 1}, {2, 1}, {1, 1}, {1, 3}}));
}

TEST(Skybox, RemainderColumnsAndRowsAreUnused) {
    auto strip = extract_skybox_cubemap({3, 4, kCross}, labelled_sheet(1026, 773, 3, 4));
    ASSERT_TRUE(strip.has_value()) << strip.error().text;
    EXPECT_EQ(strip->width, 256u);
    // 1026 / 4 gives 256 and 773 / 3 gives 257, so the cells need not be square. Two columns and
    // two rows are left over.
    EXPECT_EQ(strip->height, 257u * 6u);
    EXPECT_EQ(face_cells(*strip)[0], (std::pair<int, int>{1, 2}));
}

TEST(Skybox, LastCellNamingAFaceWinsAndExtraEntriesAreIgnored) {
    // Eight cells but nine entries. Right stands at index 0 and again at index 6, cell (1, 2). The
    // unsupported entry at index 7 only logs a message and does not fail the cut.
    std::vector<L> layout = {L::Right, L::Left, L::Up, L::Down, L::Front, L::Back, L::Right, L::Unsupported, L::Up};
    velor_log_test::LogCapture log("velor_image::skybox");
    auto strip = extract_skybox_cubemap({2, 4, layout}, labelled_sheet(16, 8, 2, 4));
    ASSERT_TRUE(strip.has_value()) << strip.error().text;
    EXPECT_EQ(face_cells(*strip)[0], (std::pair<int, int>{1, 2}));  // the second Right
    EXPECT_EQ(face_cells(*strip)[2], (std::pair<int, int>{0, 2}));  // the ninth entry has no cell
    if (log.active()) {
        EXPECT_EQ(log.messages(), std::vector<std::string>{kUnsupportedLayoutCharacter});
    }
}

TEST(Skybox, GridsWithoutCellsOrFacesAreRefused) {
    const DecodedImage sheet = labelled_sheet(64, 48, 3, 4);
    // Zero rows leave no cell height to compute, so the grid must be refused before the sheet is
    // divided.
    auto zero = extract_skybox_cubemap({0, 4, kCross}, sheet);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().text, "skybox grid of 0 rows and 4 columns has no cells");
    std::vector<L> no_back = kCross;
    // Index 7 is the only Back in the cross, so clearing it leaves exactly one face without a
    // cell.
    no_back[7] = L::Ignore;
    auto missing = extract_skybox_cubemap({3, 4, no_back}, sheet);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "skybox grid assigns no cell to face Back");
    // A layout shorter than the grid leaves the remaining cells, and here a face, unused.
    auto short_layout = extract_skybox_cubemap({3, 4, std::vector<L>(kCross.begin(), kCross.begin() + 7)}, sheet);
    // The first seven entries end at Right, so both Back and Down are missing. Only the refusal is
    // checked, not which face it names.
    ASSERT_FALSE(short_layout.has_value());
}

TEST(Skybox, CubeImageFromStackedFaces) {
    // 384 rows are six faces of 64. The height becomes that of one face, and the rest moves into
    // the layer count.
    const ImageAsset cube = create_cube_image(std::vector<uint8_t>(64 * 384 * 4, 9), 64, 384);
    EXPECT_EQ(cube.width, 64u);
    EXPECT_EQ(cube.height, 64u);
    EXPECT_EQ(cube.layers, 6u);
    EXPECT_TRUE(cube.cube_view);
    EXPECT_EQ(cube.format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(cube.sampler, procedural_sampler());
    ImageAsset odd;
    odd.height = 7;
    // 7 rows cannot be split into six equal faces. The call reports this by returning false and
    // must leave the image as it was.
    EXPECT_FALSE(reinterpret_as_cube(odd));
    EXPECT_EQ(odd.height, 7u);
}

}  // namespace
