#include "velor_pbr/tonemap.hpp"

#include <algorithm>
#include <cmath>

namespace velor_pbr {

std::array<float, 3> tonemap(ToneMapping mapping, std::array<float, 3> c) {
    for (float& v : c) v = std::max(v, 0.0f);
    switch (mapping) {
        case ToneMapping::None: break;
        case ToneMapping::Reinhard:
            for (float& v : c) v = v / (1.0f + v);
            break;
        case ToneMapping::ReinhardLuminance: {
            const float luminance = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
            for (float& v : c) v = v / (1.0f + luminance);
            break;
        }
        case ToneMapping::AcesFitted:
            for (float& v : c) v = (v * (2.51f * v + 0.03f)) / (v * (2.43f * v + 0.59f) + 0.14f);
            break;
    }
    for (float& v : c) v = std::clamp(v, 0.0f, 1.0f);
    return c;
}

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float linear_to_srgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

uint8_t linear_to_srgb_byte(float value) {
    return static_cast<uint8_t>(std::lround(linear_to_srgb(value) * 255.0f));
}

}  // namespace velor_pbr
