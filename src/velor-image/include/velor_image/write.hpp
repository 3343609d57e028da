#pragma once
// RGBA8 pixels as PNG bytes or a PNG file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"

namespace velor_image {

// Rows top to bottom, width x height x 4 bytes.
velor_utils::Result<std::vector<uint8_t>, std::string> encode_png(std::span<const uint8_t> rgba, uint32_t width,
                                                                  uint32_t height);
velor_utils::Result<void, std::string> write_png(const std::string& path, std::span<const uint8_t> rgba,
                                                 uint32_t width, uint32_t height);

}  // namespace velor_image
