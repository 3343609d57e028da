#pragma once
// The sub-pixel jitter of temporally anti-aliased views, in pixels (x right,
// y down): the centre, then Halton (2, 3) points shifted by -0.5, eight
// frames round.

#include <array>
#include <cstdint>

namespace velor_pbr {

inline constexpr std::array<std::array<float, 2>, 8> kTemporalJitter{{
    {0.0f, 0.0f},
    {0.0f, -0.16666666f},
    {-0.25f, 0.16666669f},
    {0.25f, -0.3888889f},
    {-0.375f, -0.055555552f},
    {0.125f, 0.2777778f},
    {-0.125f, -0.2777778f},
    {0.375f, 0.055555582f},
}};

inline std::array<float, 2> temporal_jitter(uint32_t frame) { return kTemporalJitter[frame % 8]; }

}  // namespace velor_pbr
