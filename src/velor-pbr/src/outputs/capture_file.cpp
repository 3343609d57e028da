/*
 * Writes one RGBA image to disk in the format named by the path's extension. save_capture() checks
 * the image and the format first, then drops alpha and passes the RGB bytes to the matching stb
 * writer. Outcomes are logged here, failures through fail(), which also returns the same message,
 * so callers need not log again.
 */
#include "velor_pbr/outputs/capture_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <stb/stb_image_write.h>

#include "velor_log/log.hpp"

namespace velor_pbr::outputs {
namespace {

constexpr std::string_view kLogTarget = "velor_pbr::capture";
constexpr int kJpegQuality = 90;

enum class FileFormat { Png, Jpeg, Bmp, Tga, Unknown };

// The last extension decides, in any case: "shot.PNG" is Png and "a.b.jpg" is Jpeg. A path without
// one is Unknown.
FileFormat format_of(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower() is undefined for negative values, so the characters are taken as unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") return FileFormat::Png;
    if (extension == ".jpg" || extension == ".jpeg") return FileFormat::Jpeg;
    if (extension == ".bmp") return FileFormat::Bmp;
    if (extension == ".tga") return FileFormat::Tga;
    return FileFormat::Unknown;
}

velor_utils::Result<void> fail(std::string_view text, const std::string& detail) {
    std::string message = fmt::format(fmt::runtime(text), detail);
    velor_log::error(kLogTarget, "{}", message);
    return velor_utils::error(std::move(message));
}

}  // namespace

velor_utils::Result<void> save_capture(const RenderedImage& image, const std::string& path) {
    // Widened before multiplying, so large images do not wrap at 32 bits.
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    // The byte count must match exactly, as the loop below reads four bytes per pixel: a 2x2 image
    // needs 16.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != pixels * 4) {
        return fail(kCaptureNotAnImage, fmt::format("a {}x{} image with {} bytes is no RGBA image", image.width,
                                                    image.height, image.rgba.size()));
    }
    const FileFormat format = format_of(path);
    if (format == FileFormat::Unknown) {
        const std::string extension = std::filesystem::path(path).extension().string();
        return fail(kCaptureFormatUnknown, extension.empty() ? fmt::format("{} has no file extension", path)
                                                             : fmt::format("no image format for {}", extension));
    }
    // Three bytes per pixel, so a 2x2 image shrinks from 16 to 12. Transparency is lost even in
    // formats that could store it.
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = image.rgba[i * 4];
        rgb[i * 3 + 1] = image.rgba[i * 4 + 1];
        rgb[i * 3 + 2] = image.rgba[i * 4 + 2];
    }
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    int written = 0;
    switch (format) {
        // PNG takes the row stride in bytes, w * 3 for tightly packed rows; the other writers
        // assume such rows.
        case FileFormat::Png: written = stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3); break;
        case FileFormat::Jpeg: written = stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), kJpegQuality); break;
        case FileFormat::Bmp: written = stbi_write_bmp(path.c_str(), w, h, 3, rgb.data()); break;
        case FileFormat::Tga: written = stbi_write_tga(path.c_str(), w, h, 3, rgb.data()); break;
        // Refused above, so written cannot stay 0 for this reason.
        case FileFormat::Unknown: break;
    }
    // The stb writers return 0 on failure.
    if (written == 0) return fail(kCaptureIoError, fmt::format("cannot write {}", path));
    velor_log::info(kLogTarget, fmt::runtime(kCaptureSaved), path);
    return {};
}

}  // namespace velor_pbr::outputs
