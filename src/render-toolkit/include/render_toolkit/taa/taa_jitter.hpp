#pragma once
// Temporal anti-aliasing on the CPU side: the sub-pixel jitter of the
// projection per frame, and a copy of the shader's history confidence and
// current-frame weight.

#include <array>
#include <cstdint>

namespace render_toolkit::taa {

// Largest and smallest weight of the current frame in the blend.
inline constexpr float kDefaultHistoryBlendRate = 0.1f;
inline constexpr float kMinHistoryBlendRate = 0.015f;

// Offset in pixels (x, y) for a frame counter: the centre, then Halton (2, 3)
// points shifted by -0.5, eight frames round.
std::array<float, 2> jitter_offset(uint32_t frame_counter);

struct HistoryBlend {
    float confidence = 1.0f;      // stored in the history's alpha
    float current_weight = 1.0f;  // weight of this frame's colour
};

// `still` is a pixel moving less than 0.01 pixels on both axes;
// `history_on_screen` is whether its reprojection lands inside the view.
HistoryBlend history_blend(float confidence, bool still, bool history_on_screen);

// The confidence a reset frame stores: the next still frames blend at the minimum rate.
inline constexpr float kResetConfidence = 1.0f / kMinHistoryBlendRate;

}  // namespace render_toolkit::taa
