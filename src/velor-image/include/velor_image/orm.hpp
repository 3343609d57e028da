#pragma once
// Occlusion-roughness-metallic textures packed from separate roughness and
// metallic images: the first channel of each, decoded to linear [0, 1],
// resampled bilinearly to the roughness image's size when they differ, packed
// as (1, roughness, metallic, 1).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velor_image/image.hpp"
#include "velor_utils/result.hpp"

namespace velor_image {

namespace red_source {
struct Byte {
    std::vector<uint8_t> values;
    bool srgb = false;
};
struct Half {
    std::vector<uint16_t> values;  // IEEE 754 half precision
};
struct Float {
    std::vector<float> values;
};
}  // namespace red_source

// The first channel of a source image.
struct RedSource {
    using Byte = red_source::Byte;
    using Half = red_source::Half;
    using Float = red_source::Float;

    std::variant<Byte, Half, Float> values;
    uint32_t width = 0;
    uint32_t height = 0;

    // None for a zero-sized image (with a warning), an image without pixels
    // on the CPU, a format other than R8 or RG8 (grey files), RGBA8 (linear
    // or sRGB), RGBA16 (unorm or float) or RGBA32 float, or too few bytes.
    static std::optional<RedSource> from_image(const ImageAsset& image);

    // width x height linear values in [0, 1] at the size asked for.
    std::vector<float> linear_values(uint32_t target_width, uint32_t target_height) const;
};

float half_to_float(uint16_t half);

// Either source may be missing (it reads as 1 everywhere), not both. The
// result is RGBA8 linear, or RGBA32 float when a source is half or float.
velor_utils::Result<ImageAsset, std::string> synthesize_orm(const ImageAsset* roughness, const ImageAsset* metallic);

}  // namespace velor_image
