#pragma once
// BC3 (DXT5) block compression of RGBA8 pixels, one level or a whole mip
// chain: cluster-fit colour search with the luminance weights 0.2126, 0.7152,
// 0.0722 and no weighting of colour by alpha. Levels are padded to whole 4x4
// blocks with transparent black; the padding is part of the texture. Block
// rows are encoded on the shared worker pool.

#include <cstdint>
#include <span>
#include <vector>

#include "velor_image/image.hpp"
#include "velor_utils/result.hpp"

namespace velor_image {

struct CompressedLevel {
    std::vector<uint8_t> bytes;  // padded width x padded height bytes
    uint32_t width = 0;          // padded to a multiple of 4
    uint32_t height = 0;
    TextureFormat format = TextureFormat::Bc3RgbaUnorm;
};

struct CompressionResult {
    std::vector<uint8_t> bytes;  // every level, level 0 first
    uint32_t width = 0;          // level 0, padded
    uint32_t height = 0;
    TextureFormat format = TextureFormat::Bc3RgbaUnorm;
    uint32_t mip_levels = 1;
};

// `rgba` holds width x height x 4 bytes.
CompressedLevel compress_rgba8_to_gpu(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool srgb);

// The whole chain: floor(log2(max side)) + 1 levels, each resampled from the
// one before with Catmull-Rom. Hands the bytes back when their length is not
// width x height x 4.
velor_utils::Result<CompressionResult, std::vector<uint8_t>> compress_rgba8_raw_to_gpu_with_mips(
    std::vector<uint8_t> rgba, uint32_t width, uint32_t height, bool srgb);

// Images with both sides at least 16 and 8-bit channels; others are handed back.
velor_utils::Result<CompressionResult, DecodedImage> compress_dynamic_to_gpu_with_mips(DecodedImage image,
                                                                                        bool srgb);

// 8- and 16-bit layouts as RGBA8 (luma into red, green and blue; missing
// alpha opaque; 16-bit channels keep their high byte).
std::vector<uint8_t> to_rgba8(const DecodedImage& image);

}  // namespace velor_image
