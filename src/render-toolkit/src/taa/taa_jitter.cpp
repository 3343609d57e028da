#include "render_toolkit/taa/taa_jitter.hpp"

#include <algorithm>

namespace render_toolkit::taa {

namespace {

constexpr std::array<std::array<float, 2>, 8> kJitter{{
    {0.0f, 0.0f},
    {0.0f, -0.16666666f},
    {-0.25f, 0.16666669f},
    {0.25f, -0.3888889f},
    {-0.375f, -0.055555552f},
    {0.125f, 0.2777778f},
    {-0.125f, -0.2777778f},
    {0.375f, 0.055555582f},
}};

}  // namespace

std::array<float, 2> jitter_offset(uint32_t frame_counter) { return kJitter[frame_counter % 8]; }

HistoryBlend history_blend(float confidence, bool still, bool history_on_screen) {
    if (!history_on_screen) return {1.0f, 1.0f};
    const float q = still ? confidence + 10.0f : 1.0f;
    return {q, std::clamp(1.0f / q, kMinHistoryBlendRate, kDefaultHistoryBlendRate)};
}

}  // namespace render_toolkit::taa
