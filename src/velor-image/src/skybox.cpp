/*
 * Turns a picture that holds cube faces in a grid into the form a cubemap needs.
 * extract_skybox_cubemap cuts the faces out and stacks them top to bottom in one strip, in the
 * order of kFaceNames. reinterpret_as_cube splits a strip's height into layers without moving a
 * byte, which works because each face's rows are contiguous. create_cube_image builds a whole
 * asset around pixels that are already such a strip.
 */
#include "velor_image/skybox.hpp"

#include <array>
#include <cstring>
#include <fmt/format.h>
#include <optional>

#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_image {
namespace {

constexpr std::string_view kTarget = "velor_image::skybox";
constexpr std::array<std::string_view, kFaceCount> kFaceNames = {"Right", "Left", "Up", "Down", "Front", "Back"};

struct Cell {
    uint32_t row, col;
};

}  // namespace

velor_utils::Result<DecodedImage, TextureError> extract_skybox_cubemap(const SkyboxGrid& grid,
                                                                       const DecodedImage& source) {
    if (grid.rows == 0 || grid.cols == 0) {
        return velor_utils::error(TextureError{
            fmt::format("skybox grid of {} rows and {} columns has no cells", grid.rows, grid.cols)});
    }
    // Integer division drops leftover pixels: a width of 10 over 4 columns gives cells 2 wide, and
    // the last 2 pixel columns are not read.
    const uint32_t cw = source.width / grid.cols;
    const uint32_t ch = source.height / grid.rows;
    std::array<std::optional<Cell>, kFaceCount> faces;
    const size_t cells = std::min<size_t>(size_t{grid.rows} * grid.cols, grid.layout.size());
    for (size_t i = 0; i < cells; ++i) {
        const SkyboxLayout role = grid.layout[i];
        const Cell cell{static_cast<uint32_t>(i / grid.cols), static_cast<uint32_t>(i % grid.cols)};
        if (role == SkyboxLayout::Ignore) continue;
        if (role == SkyboxLayout::Unsupported) {
            velor_log::error(kTarget, "{}", kUnsupportedLayoutCharacter);
            continue;
        }
        // The role's numeric value is the face index, and when two cells name the same face the
        // later one wins.
        faces[static_cast<size_t>(role)] = cell;
    }
    for (size_t k = 0; k < kFaceCount; ++k) {
        if (!faces[k]) {
            return velor_utils::error(TextureError{fmt::format("skybox grid assigns no cell to face {}", kFaceNames[k])});
        }
    }
    if (cw == 0 || ch == 0) {
        return velor_utils::error(TextureError{fmt::format("skybox image {}x{} is smaller than its grid of {}x{} cells",
                                                           source.width, source.height, grid.rows, grid.cols)});
    }
    const size_t pixel = bytes_per_pixel(source.layout);
    DecodedImage strip{cw, ch * kFaceCount, source.layout, std::vector<uint8_t>(size_t{cw} * ch * kFaceCount * pixel)};
    for (size_t k = 0; k < kFaceCount; ++k) {
        const Cell cell = *faces[k];
        for (uint32_t y = 0; y < ch; ++y) {
            // Byte offset of row y of the cell: with a 1024 wide RGBA8 source and 256x256 cells,
            // row 0 of cell (1, 2) starts at (256 * 1024 + 512) * 4 = 1050624.
            const size_t from = ((size_t{cell.row} * ch + y) * source.width + size_t{cell.col} * cw) * pixel;
            const size_t to = (k * ch + y) * size_t{cw} * pixel;
            std::memcpy(strip.bytes.data() + to, source.bytes.data() + from, size_t{cw} * pixel);
        }
    }
    return strip;
}

bool reinterpret_as_cube(ImageAsset& image) {
    // Tested before any field changes, so a refused image stays as it was; a second call on a
    // converted image is refused by its layer count.
    if (image.layers != 1 || image.height % kFaceCount != 0) return false;
    image.height /= kFaceCount;
    image.layers = kFaceCount;
    image.cube_view = true;
    return true;
}

ImageAsset create_cube_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
    ImageAsset image;
    image.width = width;
    image.height = height;
    image.format = TextureFormat::Rgba8UnormSrgb;
    image.asset_usage = AssetUsage::RenderOnly;
    image.sampler = procedural_sampler();
    image.bytes = std::move(rgba);
    if (!reinterpret_as_cube(image)) velor_utils::fatal("Failed to reinterpret skybox image as array texture for cubemap");
    return image;
}

}  // namespace velor_image
