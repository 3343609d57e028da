// Fuzz entry of the baker's image input: any bytes through the header's size
// checks and, when they pass, the decoder (Radiance HDR, PNG and the other
// formats the decoder knows) into float pixels, with the software driver's
// image limits. The read may fail (a refusal with a text); it must not crash,
// hang or take more memory than the bake's cap allows.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_message.hpp"
#include "ibl_sampler/panorama.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IBLLib::SampleOptions options;
    const IBLLib::ImageLimits limits{16384, 16384};
    IBLLib::STBImage image;
    std::string message;
    const IBLLib::Result read =
        IBLLib::readPanorama(std::span<const std::uint8_t>(data, size), options, limits, image, message);
    if (read == IBLLib::Result::InvalidArgument) velorin_fuzz::require_message(message, "panorama");
    return 0;
}
