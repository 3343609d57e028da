/*
 * Encodes RGBA8 pixels as BC3, either one level or a whole mip chain packed into one buffer. The
 * single-level encoder pads its input to whole 4x4 blocks and compresses the block rows in
 * parallel. The chain builder calls it once per level, resizing the pixels of the level before,
 * and appends the blocks largest level first. Decoded images come in through a wrapper that widens
 * them to RGBA8, and input the chain builders can't take is handed back to the caller as the error
 * value.
 */
#include "velor_image/bc3.hpp"

#include <squish.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "korvane_parallel/fork_join.hpp"
#include "velor_image/resize.hpp"
#include "velor_utils/fatal.hpp"
#include "widen.hpp"

namespace velor_image {
namespace {

// Rounds up to a multiple of 4: 5 gives 8 & ~3 = 8, while 4 gives 7 & ~3 = 4.
constexpr uint32_t round_up4(uint32_t v) { return (v + 3u) & ~3u; }

// The chain runs down to 1x1 by the longer side: 16 has bit width 5, for 16, 8, 4, 2, 1. A side of
// 0 still counts as one level.
uint32_t level_count(uint32_t width, uint32_t height) {
    const uint32_t side = std::max(width, height);
    return side <= 1 ? 1u : static_cast<uint32_t>(std::bit_width(side));
}

}  // namespace

// The size reported is the padded one, so a 5x5 input comes back as 8x8 in 4 blocks, 64 bytes. A
// buffer of the wrong length is fatal here, so callers that can recover must check it first.
CompressedLevel compress_rgba8_to_gpu(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool srgb) {
    if (rgba.size() != size_t{width} * height * 4) velor_utils::fatal("BC3 input is not width x height RGBA8 pixels");
    CompressedLevel level;
    level.width = round_up4(width);
    level.height = round_up4(height);
    level.format = srgb ? TextureFormat::Bc3RgbaUnormSrgb : TextureFormat::Bc3RgbaUnorm;
    std::vector<uint8_t> padded;
    std::span<const uint8_t> source = rgba;
    if (level.width != width || level.height != height) {
        // Pixels past the right and bottom edges stay zero, transparent black. The vector is
        // declared outside this branch because source goes on viewing it during encoding.
        padded.assign(size_t{level.width} * level.height * 4, 0);
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(padded.data() + size_t{y} * level.width * 4, rgba.data() + size_t{y} * width * 4,
                        size_t{width} * 4);
        }
        source = padded;
    }
    const uint32_t blocks_across = level.width / 4;
    const uint32_t block_rows = level.height / 4;
    // Sized in full before the parallel loop: each block row writes only its own blocks_across *
    // 16 bytes, so the workers need no lock, but the vector must not grow meanwhile.
    level.bytes.resize(size_t{blocks_across} * block_rows * 16);
    const uint32_t row_pitch = level.width * 4;
    auto encode_rows = [&](korvane_parallel::traits::IndexRange rows) {
        uint8_t block_pixels[64];
        // Rec. 709 luma weights, so that an error in green costs the colour fit the most and one
        // in blue the least.
        float metric[3] = {0.2126f, 0.7152f, 0.0722f};
        for (size_t by = rows.begin; by < rows.end; ++by) {
            for (uint32_t bx = 0; bx < blocks_across; ++bx) {
                for (uint32_t r = 0; r < 4; ++r) {
                    // Gathers one block as 64 contiguous bytes, the layout squish takes: 4 rows of
                    // 16 bytes, each row_pitch apart in the source.
                    std::memcpy(block_pixels + r * 16, source.data() + (by * 4 + r) * row_pitch + bx * 16, 16);
                }
                squish::Compress(block_pixels, level.bytes.data() + (by * blocks_across + bx) * 16,
                                 squish::kDxt5 | squish::kColourClusterFit, metric);
            }
        }
    };
    korvane_parallel::fork_join::parallel_for_chunks(korvane_parallel::traits::IndexRange{0, block_rows}, encode_rows,
                                                     {.leaves_per_worker = 2, .inline_below = 4});
    return level;
}

// Unlike the single-level encoder, this returns the pixels on a size mismatch.
velor_utils::Result<CompressionResult, std::vector<uint8_t>> compress_rgba8_raw_to_gpu_with_mips(
    std::vector<uint8_t> rgba, uint32_t width, uint32_t height, bool srgb) {
    const uint64_t expected = uint64_t{width} * height;
    // The division test comes first so that expected * 4 can't wrap and match a small buffer by
    // chance.
    if (expected > SIZE_MAX / 4 || rgba.size() != expected * 4) return velor_utils::error(std::move(rgba));
    CompressedLevel first = compress_rgba8_to_gpu(rgba, width, height, srgb);
    CompressionResult result;
    result.width = first.width;
    result.height = first.height;
    result.format = first.format;
    result.mip_levels = level_count(first.width, first.height);
    result.bytes = std::move(first.bytes);
    // Moved only after level 0 is encoded from it. These pixels are unpadded, so the zero border
    // added for level 0 never enters the resize.
    std::vector<uint8_t> previous = std::move(rgba);
    uint32_t previous_width = width, previous_height = height;
    for (uint32_t k = 1; k < result.mip_levels; ++k) {
        // Level sizes derive from the padded size, as a reader of the result computes them: a
        // width of 18 is stored as 20, and level 1 is 10 wide.
        const uint32_t w = std::max(1u, result.width >> k);
        const uint32_t h = std::max(1u, result.height >> k);
        // A small input can already have the right size: 2x2 is stored as 4x4, so level 1 is 2x2
        // again and its pixels are reused as they are.
        if (w != previous_width || h != previous_height) {
            previous = resize_u8(previous, previous_width, previous_height, 4, w, h, ResizeKernel::CatmullRom);
            previous_width = w;
            previous_height = h;
        }
        const CompressedLevel level = compress_rgba8_to_gpu(previous, w, h, srgb);
        result.bytes.insert(result.bytes.end(), level.bytes.begin(), level.bytes.end());
    }
    return result;
}

std::vector<uint8_t> to_rgba8(const DecodedImage& image) {
    const uint32_t channel_bytes = info(image.layout).bytes_per_channel;
    if (channel_bytes == 1) return detail::widen_to_rgba<uint8_t>(image, 255);
    if (channel_bytes != 2) velor_utils::fatal("float pixels have no RGBA8 copy here");
    const std::vector<uint8_t> wide = detail::widen_to_rgba<uint16_t>(image, 65535);
    const auto* channels = reinterpret_cast<const uint16_t*>(wide.data());
    std::vector<uint8_t> out(wide.size() / 2);
    // Keeps the high byte of each 16-bit channel: 0x1234 becomes 0x12 and 65535 becomes 255.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(channels[i] >> 8);
    return out;
}

velor_utils::Result<CompressionResult, DecodedImage> compress_dynamic_to_gpu_with_mips(DecodedImage image,
                                                                                        bool srgb) {
    const bool eight_bit = info(image.layout).bytes_per_channel == 1;
    // Images under 16 pixels on either side, or with channels wider than a byte, go back to the
    // caller untouched, ready for another path.
    if (image.width < 16 || image.height < 16 || !eight_bit) return velor_utils::error(std::move(image));
    auto result = compress_rgba8_raw_to_gpu_with_mips(to_rgba8(image), image.width, image.height, srgb);
    if (!result) velor_utils::fatal("the RGBA8 copy of a decoded image does not match its size");
    return std::move(*result);
}

}  // namespace velor_image
