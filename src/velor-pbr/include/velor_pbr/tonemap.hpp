#pragma once
// The host's copy of the display transforms: the tone-mapping operators of
// shaders/tonemap_operators.glsl and the sRGB transfer functions, for
// reference images computed on the CPU.

#include <array>
#include <cstdint>

#include "velor_pbr/scene.hpp"

namespace velor_pbr {

std::array<float, 3> tonemap(ToneMapping mapping, std::array<float, 3> color);
// The HDR colour that the operator maps to `display` (each channel clamped to [0, 1]).
std::array<float, 3> inverse_tonemap(ToneMapping mapping, std::array<float, 3> display);
float srgb_to_linear(float value);
float linear_to_srgb(float value);
// Rounds to the nearest byte after the sRGB encode, as an sRGB target stores it.
uint8_t linear_to_srgb_byte(float value);

}  // namespace velor_pbr
