#pragma once
// Captured images written to files whose format follows the path's
// extension (png, jpg or jpeg, bmp, tga, any case), as 8-bit RGB: the alpha
// channel is dropped. Every outcome is logged; a failure also comes back as
// the logged text and leaves no file of ours. The image is checked before
// the path: bytes that are no RGBA image of their size fail whatever the path.

#include <string>
#include <string_view>

#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

inline constexpr std::string_view kCaptureNotAnImage = "Cannot save capture, image format cannot be understood: {}";
inline constexpr std::string_view kCaptureFormatUnknown = "Cannot save capture, requested format not recognized: {}";
inline constexpr std::string_view kCaptureIoError = "Cannot save capture, IO error: {}";
inline constexpr std::string_view kCaptureSaved = "capture saved to {}";

velor_utils::Result<void> save_capture(const RenderedImage& image, const std::string& path);

}  // namespace velor_pbr::outputs
