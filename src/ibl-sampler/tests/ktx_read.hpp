#pragma once
// The kit's KTX2 files read back by the renderer's own reader, as levels of
// six (or one) faces.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "velor_image/ktx2.hpp"

namespace IBLLib::testing {

struct Ktx2 {
    bool ok = false;
    std::string error;
    uint32_t format = 0, width = 0, height = 0, faces = 0;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t> face(uint32_t level, uint32_t f) const {
        const auto& data = levels[level];
        const size_t size = data.size() / faces;
        return {data.begin() + std::ptrdiff_t(f * size), data.begin() + std::ptrdiff_t((f + 1) * size)};
    }
};

inline Ktx2 read_ktx2(const std::string& path) {
    Ktx2 out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = velor_image::read_ktx2(bytes);
    if (!image) {
        out.error = "the KTX2 reader refused the file";
        return out;
    }
    // The kit writes these three formats.
    using velor_image::TextureFormat;
    out.format = image->format == TextureFormat::Rgba8Unorm    ? 37
                 : image->format == TextureFormat::Rgba16Float ? 97
                 : image->format == TextureFormat::Rgba32Float ? 109
                                                               : 0;
    out.width = image->width;
    out.height = image->height;
    out.faces = image->layers;
    for (const velor_image::LevelSpan& span : velor_image::level_spans(*image))
        out.levels.emplace_back(image->bytes.begin() + std::ptrdiff_t(span.offset),
                                image->bytes.begin() + std::ptrdiff_t(span.offset + span.layer_bytes * image->layers));
    out.ok = true;
    return out;
}

}  // namespace IBLLib::testing
