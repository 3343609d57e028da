// Fuzz entry of the KTX2 reader: any bytes into an image asset. The read may
// fail, with a text; it must not crash, hang or read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_message.hpp"
#include "velor_image/ktx2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = velor_image::read_ktx2(std::span<const std::uint8_t>(data, size));
    if (!image) velorin_fuzz::require_message(image.error().text, "KTX2");
    return 0;
}
