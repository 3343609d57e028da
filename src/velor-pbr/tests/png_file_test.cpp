// PNG files read back: the pixels of written and 16-bit files, and files that
// are no PNG (hostile JPEG and PNM bytes under a .png name) refused by name.
#include "velor_pbr/png_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velor_pbr {
namespace {

namespace fs = std::filesystem;

std::string saved(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (fs::path(::testing::TempDir()) / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PngFile, WrittenAndSixteenBitFilesReadAsRgba8) {
    const RenderedImage image{2, 1, {10, 20, 30, 40, 250, 0, 128, 255}};
    const std::string path = (fs::path(::testing::TempDir()) / "png_file_round_trip.png").string();
    ASSERT_TRUE(write_png(path, image));
    const auto read = read_png(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width, 2u);
    EXPECT_EQ(read->height, 1u);
    EXPECT_EQ(read->rgba, image.rgba);
    // 2x1 grey at 16 bits (0x1234, 0xABCD): each channel keeps its high byte.
    const std::vector<uint8_t> grey16 = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x81, 0xD9, 0xFC, 0x15, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x10, 0x32, 0x59, 0x7D, 0x16, 0x00, 0x03, 0x0C, 0x01, 0xBF,
        0x6E, 0xB9, 0xC6, 0x5D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const auto wide = read_png(saved("png_file_grey16.png", grey16));
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_EQ(wide->rgba, (std::vector<uint8_t>{0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}));
}

TEST(PngFile, FilesThatAreNoPngAreRefusedBeforeTheDecoder) {
    const std::string not_png = "Png decoding error: the bytes are not of this format";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        // A Huffman table that would overrun the decoder's.
        {"png_file_jpeg.png", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC4, 0x54, 0x00, 0x00, 0x00, 0xBD, 0xFF}, not_png},
        // A 16-bit PNM, which the decoder reads past its buffer when asked for four channels.
        {"png_file_pnm16.png", bytes_of("P6 2 2 65535\n" + std::string(24, '\x7f')), not_png},
        {"png_file_pnm8.png", bytes_of("P6 1 1 255\n" + std::string(3, '\x7f')), not_png},
        {"png_file_truncated.png", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00}, ""},
        {"png_file_empty.png", {}, not_png},
    };
    for (const auto& c : cases) {
        const std::string path = saved(c.name, c.bytes);
        const auto read = read_png(path);
        ASSERT_FALSE(read) << c.name;
        const std::string prefix = "cannot read PNG " + path + ": ";
        if (c.reason.empty()) {
            EXPECT_EQ(read.error().rfind(prefix + "Png decoding error: ", 0), 0u) << read.error();
        } else {
            EXPECT_EQ(read.error(), prefix + c.reason);
        }
    }
    const std::string missing = (fs::path(::testing::TempDir()) / "png_file_missing.png").string();
    fs::remove(missing);
    const auto absent = read_png(missing);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "cannot read PNG " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace velor_pbr
