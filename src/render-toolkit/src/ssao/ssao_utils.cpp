/*
 * Averages four depths with less weight on those far behind the nearest, and brightens a
 * visibility value per colour channel from the base colour.
 */
#include "render_toolkit/ssao/ssao_utils.hpp"

#include <algorithm>

namespace render_toolkit::ssao {

float weighted_average_depth(const std::array<float, 4>& depths) {
    constexpr float kEffectRadius = 0.75f * 0.5f * 1.457f;
    constexpr float kFalloffRange = 0.615f * kEffectRadius;
    constexpr float kFalloffStart = kEffectRadius * (1.0f - 0.615f);
    // As a line, the weight is 1 up to about 0.21 behind the nearest depth and reaches 0 at
    // kEffectRadius, about 0.546.
    constexpr float kFalloffMultiplier = -1.0f / kFalloffRange;
    constexpr float kFalloffAddend = kFalloffStart / kFalloffRange + 1.0f;
    const float nearest = *std::min_element(depths.begin(), depths.end());
    float weighted = 0.0f;
    float weights = 0.0f;
    for (const float depth : depths) {
        const float weight = std::clamp((depth - nearest) * kFalloffMultiplier + kFalloffAddend, 0.0f, 1.0f);
        weighted += weight * depth;
        weights += weight;
    }
    // The nearest depth has weight 1, so the divisor is at least 1.
    return weighted / weights;
}

std::array<float, 3> ssao_multibounce(float visibility, const std::array<float, 3>& base_color) {
    std::array<float, 3> out{};
    const float x = visibility;
    for (size_t c = 0; c < 3; ++c) {
        const float a = 2.0404f * base_color[c] - 0.3324f;
        const float b = -4.7951f * base_color[c] + 0.6417f;
        const float d = 2.7552f * base_color[c] + 0.6903f;
        // The max keeps the fitted cubic from darkening a channel below the plain visibility.
        out[c] = std::max(x, ((x * a + b) * x + d) * x);
    }
    return out;
}

}  // namespace render_toolkit::ssao
