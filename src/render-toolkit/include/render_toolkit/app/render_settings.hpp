#pragma once
// The render plug-in's frame-wide choices, as main-world resources: how
// opaque surfaces are drawn, and the light-clustering record. With the
// deferred method a camera's view takes its ambient-occlusion settings
// (ScreenSpaceAmbientOcclusion, which the scene's switch puts on cameras:
// visual::follow_ssao_switch), the SSGI chain with its own or the scene's
// settings (reflections and indirect light), and temporal anti-aliasing when
// the camera carries taa::TemporalAntiAliasing.

#include <cstdint>

#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "velor_pbr/scene.hpp"

namespace render_toolkit::app {

enum class OpaqueRendererMethod { Forward, Deferred };

struct DefaultOpaqueRendererMethod {
    static constexpr std::string_view kTypePath = "render_toolkit::app::DefaultOpaqueRendererMethod";
    OpaqueRendererMethod method = OpaqueRendererMethod::Forward;
};

// Where lights are binned; every surface here is lit by every light, so the
// record only says which side was asked for.
struct ClusterSettings {
    static constexpr std::string_view kTypePath = "render_toolkit::app::ClusterSettings";
    bool gpu_clustering = true;
};

// Fills the deferred path's switches of `view`; `frame` seeds the
// anti-aliasing jitter. The forward method (or none given) leaves it forward.
// SSGI takes the camera's own settings component when it carries one, else
// the scene's settings when its switch is on; ambient occlusion the camera's
// extracted settings (ssao::extract_ssao_settings), when it has them.
// Order-independent transparency is on when the camera or the scene's switch
// asks for it. Anti-aliasing follows the camera's component (its reset included), on a
// deferred view or a forward one with the motion-vector prepass; a
// multisampled view with one is left without it and warned about.
void apply_render_effects(velor_pbr::View& view, const DefaultOpaqueRendererMethod* method,
                          const visual::VisualConfig* config, uint32_t frame,
                          const ssgi::ScreenSpaceGlobalIllumination* camera_ssgi = nullptr,
                          const ssao::ScreenSpaceAmbientOcclusion* camera_ssao = nullptr,
                          const taa::TemporalAntiAliasing* camera_taa = nullptr, bool motion_vector_prepass = false);

}  // namespace render_toolkit::app
