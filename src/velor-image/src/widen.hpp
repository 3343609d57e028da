#pragma once
// Pixels widened to four channels of the same width: luma to R, G and B,
// alpha at its maximum where the layout has none.

#include <cstdint>
#include <vector>

#include "velor_image/image.hpp"

namespace velor_image::detail {

template <class T>
std::vector<uint8_t> widen_to_rgba(const DecodedImage& image, T opaque) {
    const uint32_t channels = info(image.layout).channels;
    const size_t pixels = size_t{image.width} * image.height;
    std::vector<uint8_t> out(pixels * 4 * sizeof(T));
    const auto* in = reinterpret_cast<const T*>(image.bytes.data());
    auto* px = reinterpret_cast<T*>(out.data());
    for (size_t p = 0; p < pixels; ++p, in += channels, px += 4) {
        if (channels <= 2) {
            px[0] = px[1] = px[2] = in[0];
            px[3] = channels == 2 ? in[1] : opaque;
        } else {
            px[0] = in[0];
            px[1] = in[1];
            px[2] = in[2];
            px[3] = channels == 4 ? in[3] : opaque;
        }
    }
    return out;
}

}  // namespace velor_image::detail
