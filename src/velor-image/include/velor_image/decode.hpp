#pragma once
// Encoded image bytes into a decoded image: PNG, JPEG and Radiance HDR through
// the codec library, OpenEXR through its own reader with the channel-layout
// choice below. Every failure is a TextureError with the text to show.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "velor_image/image.hpp"
#include "velor_utils/result.hpp"

namespace velor_image {

struct TextureError {
    std::string text;
};

// The image file formats the framework names; only PNG, JPEG, Radiance HDR
// and OpenEXR are decodable here.
enum class ImageFileFormat : uint8_t { Png, Jpeg, Hdr, OpenExr, Ktx2, Bmp, Tga, Gif, WebP, Tiff, Dds };

std::string_view format_name(ImageFileFormat format);

namespace hint {
struct None {};
struct Extension {
    std::string text;
};
struct Explicit {
    ImageFileFormat format;
};
}  // namespace hint
using FormatHint = std::variant<hint::None, hint::Extension, hint::Explicit>;

// With a hint the bytes are decoded as that format (OpenEXR then reads the
// first layer's R, G, B and A); without one the format comes from the bytes'
// signature and OpenEXR files get the layout choice of decode_exr.
velor_utils::Result<DecodedImage, TextureError> dyn_image_from_buffer(std::span<const uint8_t> bytes,
                                                                      const FormatHint& format_hint);

// OpenEXR with the layout choice: the first non-deep layer with R, G and B is
// read as RGB(A) float; otherwise the first without any of them that has Y is
// read as luminance (Y, Y, Y, A with A defaulting to 1). Anything else fails
// naming every layer's channels.
velor_utils::Result<DecodedImage, TextureError> decode_exr(std::span<const uint8_t> bytes);

}  // namespace velor_image
