#pragma once
// The sRGB transfer function (IEC 61966-2-1) both ways, one channel in [0, 1].
// Inline, as the mip and texture loops call it once a sample.

#include <cmath>

namespace velor_image {

inline float srgb_to_linear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Not clamped: a caller whose values may leave [0, 1] clamps first.
inline float linear_to_srgb(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

}  // namespace velor_image
