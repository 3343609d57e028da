#pragma once
// The OpenEXR side of decoding: layer headers and reading one layer's
// channels into float pixels, from bytes in memory.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velor_image/decode.hpp"

namespace velor_image::exr {

struct LayerHeader {
    std::vector<std::string> channels;  // in the file's (sorted) order
    bool deep = false;
};

velor_utils::Result<std::vector<LayerHeader>, std::string> read_headers(std::span<const uint8_t> bytes);

// One layer's R, G, B (and A when `with_alpha`) as RGB(A) 32-bit float.
velor_utils::Result<DecodedImage, TextureError> read_rgb(std::span<const uint8_t> bytes, int layer, bool with_alpha);

// One layer's Y and optional A as (Y, Y, Y, A) 32-bit float.
velor_utils::Result<DecodedImage, TextureError> read_luminance(std::span<const uint8_t> bytes, int layer);

}  // namespace velor_image::exr
