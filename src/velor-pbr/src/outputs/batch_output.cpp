/*
 * Describes the output of a batch render: a square grid of batch_resolution by batch_resolution
 * square tiles, stored in a buffer tile after tile. batch_output_layout() checks a requested size
 * against the device limits and builds the layout, and create_output_texture() records it together
 * with its mode. The per-mode functions tell how many channels a pixel has and which color and
 * depth formats go with it, which texture_count() uses to count the textures.
 */
#include "velor_pbr/outputs/batch_output.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velor_pbr::outputs {

uint32_t channels(BatchOutputMode mode) {
    switch (mode) {
        case BatchOutputMode::Rgb: return 3;
        // The fourth channel is depth here and alpha for Rgba.
        case BatchOutputMode::RgbDepth:
        case BatchOutputMode::Rgba: return 4;
        case BatchOutputMode::LinearUnnormalizedDepth:
        case BatchOutputMode::Segmentation:
        case BatchOutputMode::IdColor: return 1;
    }
    return 1;
}

std::string_view mode_name(BatchOutputMode mode) {
    switch (mode) {
        case BatchOutputMode::Rgb: return "Rgb";
        case BatchOutputMode::RgbDepth: return "RgbDepth";
        case BatchOutputMode::Rgba: return "Rgba";
        case BatchOutputMode::LinearUnnormalizedDepth: return "LinearUnnormalizedDepth";
        case BatchOutputMode::Segmentation: return "Segmentation";
        case BatchOutputMode::IdColor: return "IdColor";
    }
    return "Rgb";
}

// Pixels of one tile are contiguous, so the tile index k comes first. With tile_size 4,
// batch_resolution 2 and 3 channels, x = 5, y = 2, ch = 1 gives k = 1 and (16 + 8 + 1) * 3 + 1 =
// 76.
uint64_t BatchOutputLayout::element(uint32_t x, uint32_t y, uint32_t ch) const {
    const uint64_t k = x / tile_size + static_cast<uint64_t>(y / tile_size) * batch_resolution;
    const uint64_t t = tile_size;
    return (k * t * t + (y % tile_size) * t + x % tile_size) * channels + ch;
}

velor_utils::Result<BatchOutputLayout> batch_output_layout(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                                          BatchOutputMode mode, const VkPhysicalDeviceLimits& limits) {
    // Tiles are square, so a 640x480 request gives tiles of 480.
    const uint32_t tile = std::min(width, height);
    if (tile == 0 || batch_resolution == 0) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadBatchOutput), batch_resolution, width, height));
    }
    // Computed in 64 bits so that a large product cannot wrap and pass the check. The check in
    // turn makes the narrowing to uint32_t below lossless.
    const uint64_t side = static_cast<uint64_t>(tile) * batch_resolution;
    if (side > limits.maxImageDimension2D) {
        return velor_utils::error(fmt::format(fmt::runtime(kBatchSideTooLarge), side, limits.maxImageDimension2D));
    }
    BatchOutputLayout layout{batch_resolution, tile, static_cast<uint32_t>(side), channels(mode)};
    if (layout.bytes() > limits.maxStorageBufferRange) {
        return velor_utils::error(
            fmt::format(fmt::runtime(kBatchBufferTooLarge), layout.bytes(), limits.maxStorageBufferRange));
    }
    return layout;
}

// nullopt means the mode has no color texture. Rgb still gets a four-channel format, although its
// buffer layout has three channels.
std::optional<VkFormat> color_format(BatchOutputMode mode) {
    switch (mode) {
        case BatchOutputMode::Rgb:
        case BatchOutputMode::RgbDepth:
        case BatchOutputMode::Rgba: return VK_FORMAT_R8G8B8A8_UNORM;
        case BatchOutputMode::Segmentation:
        case BatchOutputMode::IdColor: return VK_FORMAT_R32_UINT;
        case BatchOutputMode::LinearUnnormalizedDepth: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<VkFormat> depth_format(BatchOutputMode mode) {
    if (mode == BatchOutputMode::RgbDepth || mode == BatchOutputMode::LinearUnnormalizedDepth) {
        return VK_FORMAT_R32_SFLOAT;
    }
    return std::nullopt;
}

velor_utils::Result<BatchRenderImage> BatchRenderOutputs::create_output_texture(uint32_t width, uint32_t height,
                                                                                uint32_t batch_resolution,
                                                                                BatchOutputMode mode,
                                                                                const VkPhysicalDeviceLimits& limits) {
    // A refused layout records nothing, so images_ holds checked layouts.
    auto layout = batch_output_layout(width, height, batch_resolution, mode, limits);
    if (!layout) return velor_utils::error(layout.error());
    images_.push_back({*layout, mode});
    return images_.back();
}

void BatchRenderOutputs::clear() {
    images_.clear();
    world_count = 0;
    // Changes on each clear, even when there were no images.
    ++generation_;
}

size_t BatchRenderOutputs::texture_count() const {
    size_t count = 0;
    for (const BatchRenderImage& image : images_) {
        // has_value() adds as 0 or 1: RgbDepth counts two textures, each other mode one.
        count += color_format(image.mode).has_value() + depth_format(image.mode).has_value();
    }
    return count;
}

}  // namespace velor_pbr::outputs
