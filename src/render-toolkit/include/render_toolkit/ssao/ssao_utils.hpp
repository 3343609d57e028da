#pragma once
// CPU copies of the ambient-occlusion shaders' arithmetic: the depth-aware
// average that builds the coarser levels of the depth chain, and visibility
// turned multi-bounce per colour channel.

#include <array>

namespace render_toolkit::ssao {

// Depths far behind the nearest of the four weigh nothing, so coarse levels
// keep foreground edges.
float weighted_average_depth(const std::array<float, 4>& depths);

std::array<float, 3> ssao_multibounce(float visibility, const std::array<float, 3>& base_color);

}  // namespace render_toolkit::ssao
