/*
 * Computes the byte size of texture levels and where each one lies in an image's packed buffer,
 * and supplies two sampler presets.
 */
#include "velor_image/image.hpp"

#include <algorithm>

namespace velor_image {

// Partial blocks count as whole ones: 5x5 in 4x4 blocks of 16 bytes is 2 * 2 * 16 = 64. A result
// of 0 means an empty level or a size that doesn't fit size_t.
size_t level_bytes(TextureFormat format, uint32_t width, uint32_t height) {
    const FormatInfo& f = info(format);
    const uint64_t across = (uint64_t{width} + f.block_side - 1) / f.block_side;
    const uint64_t down = (uint64_t{height} + f.block_side - 1) / f.block_side;
    const uint64_t blocks = across * down;  // both below 2^31: no overflow
    if (blocks > SIZE_MAX / f.block_bytes) return 0;
    return static_cast<size_t>(blocks * f.block_bytes);
}

Sampler procedural_sampler() {
    return Sampler{.is_default = false,
                   .address_u = AddressMode::Repeat,
                   .address_v = AddressMode::Repeat,
                   .address_w = AddressMode::ClampToEdge,
                   .anisotropy = 1};
}

Sampler file_sampler() {
    Sampler sampler = procedural_sampler();
    sampler.anisotropy = 8;
    return sampler;
}

// Levels lie largest first, each holding all its layers back to back. An empty result means the
// buffer is too short or a size is invalid.
std::vector<LevelSpan> level_spans(const ImageAsset& image) {
    std::vector<LevelSpan> spans;
    size_t offset = 0;
    // The bound of 32 keeps the shifts below the width of uint32_t, past which they are undefined.
    for (uint32_t level = 0; level < image.mip_levels && level < 32; ++level) {
        const uint32_t w = std::max(1u, image.width >> level), h = std::max(1u, image.height >> level);
        const size_t layer = level_bytes(image.format, w, h);
        // Dividing the bytes left avoids overflow in layer * layers: with 100 left and 16 a layer,
        // up to 6 layers fit.
        if (layer == 0 || image.layers > (image.bytes.size() - offset) / layer) return {};
        spans.push_back({w, h, offset, layer});
        offset += layer * image.layers;
    }
    return spans;
}

}  // namespace velor_image
