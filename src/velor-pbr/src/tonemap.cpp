#include "velor_pbr/tonemap.hpp"

#include <algorithm>
#include <cmath>

#include "velor_image/srgb.hpp"

namespace velor_pbr {

std::array<float, 3> tonemap(ToneMapping mapping, std::array<float, 3> c) {
    for (float& v : c) v = std::max(v, 0.0f);
    switch (mapping) {
        case ToneMapping::None: break;
        case ToneMapping::AcesFitted:
            for (float& v : c) v = (v * (2.51f * v + 0.03f)) / (v * (2.43f * v + 0.59f) + 0.14f);
            break;
    }
    for (float& v : c) v = std::clamp(v, 0.0f, 1.0f);
    return c;
}

std::array<float, 3> inverse_tonemap(ToneMapping mapping, std::array<float, 3> c) {
    for (float& v : c) v = std::clamp(v, 0.0f, 1.0f);
    if (mapping != ToneMapping::AcesFitted) return c;
    // y = x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14) as a quadratic in x; its root at or above 0
    // (the leading coefficient is negative for y <= 1, the constant term not).
    for (float& y : c) {
        const double a = 2.43 * y - 2.51, b = 0.59 * y - 0.03, k = 0.14 * y;
        const double root = (-b - std::sqrt(b * b - 4.0 * a * k)) / (2.0 * a);
        y = static_cast<float>(std::max(root, 0.0));
    }
    return c;
}

float srgb_to_linear(float c) { return velor_image::srgb_to_linear(c); }

float linear_to_srgb(float c) {
    return velor_image::linear_to_srgb(std::clamp(c, 0.0f, 1.0f));
}

uint8_t linear_to_srgb_byte(float value) {
    return static_cast<uint8_t>(std::lround(linear_to_srgb(value) * 255.0f));
}

}  // namespace velor_pbr
