#pragma once
// Rendered images to and from PNG files (eight-bit RGBA).

#include <string>

#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr {

inline constexpr std::string_view kPngReadFailed = "cannot read PNG {}: {}";

// Written by velor-image's PNG writer.
velor_utils::Result<void> write_png(const std::string& path, const RenderedImage& image);
velor_utils::Result<RenderedImage> read_png(const std::string& path);

}  // namespace velor_pbr
