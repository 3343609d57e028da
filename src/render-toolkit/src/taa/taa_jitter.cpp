/*
 * Forwards the frame's jitter to velor_pbr and derives a history confidence and blend rate, where
 * history that is off screen gets a rate of 1.
 */
#include "render_toolkit/taa/taa_jitter.hpp"

#include <algorithm>

#include "velor_pbr/temporal_jitter.hpp"

namespace render_toolkit::taa {

std::array<float, 2> jitter_offset(uint32_t frame_counter) { return velor_pbr::temporal_jitter(frame_counter); }

HistoryBlend history_blend(float confidence, bool still, bool history_on_screen) {
    if (!history_on_screen) return {1.0f, 1.0f};
    // Still with confidence 10 gives q = 20 and a rate of 1/20 before the clamp.
    const float q = still ? confidence + 10.0f : 1.0f;
    return {q, std::clamp(1.0f / q, kMinHistoryBlendRate, kDefaultHistoryBlendRate)};
}

}  // namespace render_toolkit::taa
