#pragma once
// The ambient-occlusion settings the render plug-in draws each frame: those
// of every active 3-D camera that carries ScreenSpaceAmbientOcclusion. The
// effect needs single-sampled prepasses: a camera whose ViewSettings ask for
// multisampling gets none, and the error is logged once a frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render_toolkit/ssao/ssao_settings.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::ssao {

inline constexpr std::string_view kSsaoTarget = "render_toolkit::ssao";
inline constexpr std::string_view kSsaoNeedsMsaaOff =
    "SSAO is being used which requires Msaa::Off, but Msaa is currently set to Msaa::{}";

// "Off", "Sample2", "Sample4", "Sample8": a camera's sample count as the log line names it.
std::string msaa_name(uint32_t samples);

std::unordered_map<velor_app::Entity, ScreenSpaceAmbientOcclusion> extract_ssao_settings(const velor_app::World& main);

}  // namespace render_toolkit::ssao
