#pragma once
// Image: an 8-bit raster in CPU memory (a capture's result), read and
// written as NumPy arrays and saved as PNG.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "velor_pbr/scene.hpp"

namespace velorin_py::render_app {

inline constexpr std::string_view kNotCpu = "Image data is not available in CPU memory";
inline constexpr std::string_view kNot3d = "pixels must be a 3D array, got {} dimensions";
inline constexpr std::string_view kDimsMismatch = "pixels dimensions ({}x{}) must match current image dimensions ({}x{})";
inline constexpr std::string_view kNotContiguous = "pixels array must be contiguous in memory";
inline constexpr std::string_view kChannels = "pixels must have 3 (RGB) or 4 (RGBA) channels, got {}";
inline constexpr std::string_view kUnknownFormat = "Failed to determine image format: {}";
inline constexpr std::string_view kSaveFailed = "Failed to save image to disk: {}";

struct PyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 4;  // 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> pixels;

    static PyImage from_capture(velor_pbr::RenderedImage image);
};

}  // namespace velorin_py::render_app
