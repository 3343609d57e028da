/*
 * Encodes RGBA8 pixels as PNG in memory and, in write_png, stores those bytes in a file, with
 * failures handed back as error texts.
 */
#include "velor_image/write.hpp"

#include <stb/stb_image_write.h>

#include <fmt/format.h>
#include <fstream>

namespace velor_image {

velor_utils::Result<std::vector<uint8_t>, std::string> encode_png(std::span<const uint8_t> rgba, uint32_t width,
                                                                  uint32_t height) {
    // The limits keep the int casts and the row stride below in range: the widest row is 4194304 *
    // 4 = 16777216 bytes. The exact size test keeps the encoder from reading past the span.
    if (width == 0 || height == 0 || width > (1u << 24) / 4 || height > (1u << 24) ||
        rgba.size() != size_t{width} * height * 4) {
        return velor_utils::error(fmt::format("cannot write {}x{} RGBA8 pixels from {} bytes", width, height, rgba.size()));
    }
    std::vector<uint8_t> out;
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        // Appending keeps earlier data should the encoder deliver its output in several calls.
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (stbi_write_png_to_func(append, &out, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                               static_cast<int>(width * 4)) == 0) {
        return velor_utils::error(std::string("PNG encoding failed"));
    }
    return out;
}

velor_utils::Result<void, std::string> write_png(const std::string& path, std::span<const uint8_t> rgba,
                                                 uint32_t width, uint32_t height) {
    // Encoding comes before opening, so rejected pixels neither create nor truncate the file.
    auto png = encode_png(rgba, width, height);
    if (!png) return velor_utils::error(png.error());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!file) return velor_utils::error(fmt::format("cannot write \"{}\"", path));
    return {};
}

}  // namespace velor_image
