#include "velor_pbr/outputs/batch_output.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velor_pbr::outputs {

uint32_t channels(BatchOutputMode mode) {
    switch (mode) {
        case BatchOutputMode::Rgb: return 3;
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

uint64_t BatchOutputLayout::element(uint32_t x, uint32_t y, uint32_t ch) const {
    const uint64_t k = x / tile_size + static_cast<uint64_t>(y / tile_size) * batch_resolution;
    const uint64_t t = tile_size;
    return (k * t * t + (y % tile_size) * t + x % tile_size) * channels + ch;
}

velor_utils::Result<BatchOutputLayout> batch_output_layout(uint32_t width, uint32_t height, uint32_t batch_resolution,
                                                          BatchOutputMode mode, const VkPhysicalDeviceLimits& limits) {
    const uint32_t tile = std::min(width, height);
    if (tile == 0 || batch_resolution == 0) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadBatchOutput), batch_resolution, width, height));
    }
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

}  // namespace velor_pbr::outputs
