// Fuzz entry of the OpenEXR decoding: any bytes through the layout choice
// into float pixels. The decode may fail, with a text; it must not crash or hang.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_message.hpp"
#include "velor_image/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = velor_image::decode_exr(std::span<const std::uint8_t>(data, size));
    if (!image) velorin_fuzz::require_message(image.error().text, "OpenEXR");
    return 0;
}
