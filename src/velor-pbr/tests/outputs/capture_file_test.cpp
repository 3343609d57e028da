// Captures saved by extension and read back as a user's file would be.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>

#include "velor_pbr/outputs/capture_file.hpp"
#include "velor_pbr/png_file.hpp"

namespace velor_pbr::outputs {
namespace {

namespace fs = std::filesystem;

// 3x2 pixels of distinct colours, some of them translucent.
RenderedImage sample() {
    RenderedImage image{3, 2, {}};
    for (uint8_t i = 0; i < 6; ++i) {
        const uint8_t v = static_cast<uint8_t>(40 * i);
        image.rgba.insert(image.rgba.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(i * 7),
                                             static_cast<uint8_t>(i * 50)});
    }
    return image;
}

fs::path temp(const std::string& name) { return fs::path(::testing::TempDir()) / name; }

// A saved file as RGBA8: PNG through the system's reader, the other formats
// (which it does not read) through the codec on the test's own file.
velor_utils::Result<RenderedImage> read_saved(const std::string& path) {
    if (fs::path(path).extension() == ".png") return read_png(path);
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) return velor_utils::error(std::string(stbi_failure_reason()));
    RenderedImage image{uint32_t(width), uint32_t(height), {pixels, pixels + size_t(width) * height * 4}};
    stbi_image_free(pixels);
    return image;
}

TEST(SaveCapture, WritesTheFormatOfTheExtensionAsOpaqueRgb) {
    // Lossless formats keep every colour exactly; jpeg averages colour over
    // blocks larger than this image, so only its size and opacity are checked.
    const struct {
        const char* name;
        int tolerance;
    } cases[] = {{"capture.png", 0}, {"capture.BMP", 0}, {"capture.tga", 0}, {"capture.jpeg", 255}};
    const RenderedImage image = sample();
    for (const auto& c : cases) {
        const std::string path = temp(c.name).string();
        fs::remove(path);
        const auto saved = save_capture(image, path);
        ASSERT_TRUE(saved) << c.name << ": " << saved.error();
        const auto read = read_saved(path);
        ASSERT_TRUE(read) << c.name << ": " << read.error();
        ASSERT_EQ(read->width, 3u);
        ASSERT_EQ(read->height, 2u);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 3; ++x) {
                const auto want = image.pixel(x, y);
                const auto got = read->pixel(x, y);
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], c.tolerance) << c.name << " " << x << "," << y;
                EXPECT_EQ(got[3], 255) << c.name << ": the alpha channel is not stored";
            }
        }
    }
}

TEST(SaveCapture, RefusesImagesThatAreNoRgbaImagesUnknownFormatsAndUnwritablePathsAndWritesNothing) {
    const RenderedImage image = sample();
    RenderedImage short_pixels = image;
    short_pixels.rgba.pop_back();
    RenderedImage no_rows = image;
    no_rows.height = 0;
    const struct {
        const RenderedImage& image;
        std::string path;
        std::string error;
    } cases[] = {
        {image, temp("x.qqq").string(),
         "Cannot save capture, requested format not recognized: no image format for .qqq"},
        {image, temp("no_extension").string(),
         "Cannot save capture, requested format not recognized: " + temp("no_extension").string() +
             " has no file extension"},
        {image, temp("missing_folder/x.png").string(),
         "Cannot save capture, IO error: cannot write " + temp("missing_folder/x.png").string()},
        {short_pixels, temp("short.png").string(),
         "Cannot save capture, image format cannot be understood: a 3x2 image with 23 bytes is no RGBA image"},
        {no_rows, temp("no_rows.png").string(),
         "Cannot save capture, image format cannot be understood: a 3x0 image with 24 bytes is no RGBA image"},
        // The image is looked at before the path.
        {short_pixels, temp("short.qqq").string(),
         "Cannot save capture, image format cannot be understood: a 3x2 image with 23 bytes is no RGBA image"},
    };
    for (const auto& c : cases) {
        const auto saved = save_capture(c.image, c.path);
        ASSERT_FALSE(saved) << c.path;
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_FALSE(fs::exists(c.path)) << c.path;
    }
}

}  // namespace
}  // namespace velor_pbr::outputs
