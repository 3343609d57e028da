// Fuzz entry of the OpenEXR decoding: any bytes through the layout choice
// into float pixels. The decode may fail; it must not crash or hang.
#include <cstddef>
#include <cstdint>
#include <span>

#include "velor_image/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)velor_image::decode_exr(std::span<const std::uint8_t>(data, size));
    return 0;
}
