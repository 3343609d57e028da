#pragma once
// Separable resampling of interleaved pixels: a vertical pass, then a
// horizontal one; each output sample weighs the inputs around its centre with
// the kernel, widened by the scale when shrinking, weights normalised to sum 1,
// edges clamped.

#include <cstdint>
#include <span>
#include <vector>

namespace velor_image {

enum class ResizeKernel : uint8_t {
    CatmullRom,  // cubic, support 2
    Gaussian,    // exp(-2 x^2) (sigma 0.5), support 3
};

// Floats in, floats out (channels interleaved).
std::vector<float> resize_float(std::span<const float> pixels, uint32_t width, uint32_t height, uint32_t channels,
                                uint32_t target_width, uint32_t target_height, ResizeKernel kernel);

// 8-bit channels; results rounded to nearest and clamped to 0..255.
std::vector<uint8_t> resize_u8(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t channels,
                               uint32_t target_width, uint32_t target_height, ResizeKernel kernel);

// 16-bit channels; rounded and clamped to 0..65535.
std::vector<uint16_t> resize_u16(std::span<const uint16_t> pixels, uint32_t width, uint32_t height,
                                 uint32_t channels, uint32_t target_width, uint32_t target_height,
                                 ResizeKernel kernel);

}  // namespace velor_image
