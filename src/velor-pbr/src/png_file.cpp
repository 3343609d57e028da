#include "velor_pbr/png_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "velor_image/bc3.hpp"
#include "velor_image/decode.hpp"
#include "velor_image/write.hpp"

namespace velor_pbr {

velor_utils::Result<void> write_png(const std::string& path, const RenderedImage& image) {
    auto written = velor_image::write_png(path, image.rgba, image.width, image.height);
    if (!written) return velor_utils::error(written.error());
    return {};
}

velor_utils::Result<RenderedImage> read_png(const std::string& path) {
    auto failed = [&](std::string_view reason) {
        return velor_utils::error(fmt::format(fmt::runtime(kPngReadFailed), path, reason));
    };
    std::ifstream file(path, std::ios::binary);
    if (!file) return failed(std::strerror(errno));
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return failed(std::strerror(errno));
    // The checked decoder, held to PNG: other bytes under a .png name never
    // reach the codec's own format guess (its JPEG and PNM readers overrun).
    auto decoded =
        velor_image::dyn_image_from_buffer(bytes, velor_image::hint::Explicit{velor_image::ImageFileFormat::Png});
    if (!decoded) return failed(decoded.error().text);
    return RenderedImage{decoded->width, decoded->height, velor_image::to_rgba8(*decoded)};
}

}  // namespace velor_pbr
