#include "render_toolkit/app/render_settings.hpp"

#include "velor_log/log.hpp"

namespace render_toolkit::app {

void apply_render_effects(velor_pbr::View& view, const DefaultOpaqueRendererMethod* method,
                          const visual::VisualConfig* config, uint32_t frame,
                          const ssgi::ScreenSpaceGlobalIllumination* camera_ssgi,
                          const ssao::ScreenSpaceAmbientOcclusion* camera_ssao,
                          const taa::TemporalAntiAliasing* camera_taa, bool motion_vector_prepass) {
    if (camera_taa != nullptr && view.msaa != 1) {
        velor_log::warn("render_toolkit::taa", "{}", taa::kTaaNeedsSingleSampling);
    }
    // The scene's transparency switch reaches every camera, as its other effects do.
    if (config != nullptr && config->oit_enabled) view.order_independent_transparency = true;
    const bool deferred = method != nullptr && method->method == OpaqueRendererMethod::Deferred;
    // The history is reprojected through the G-buffer of a deferred view, through the prepass of a forward one.
    if (camera_taa != nullptr && view.msaa == 1 && (deferred || motion_vector_prepass)) {
        view.temporal_anti_aliasing = velor_pbr::TemporalAntiAliasing{frame, camera_taa->reset};
    }
    if (!deferred) return;
    view.deferred = true;
    // The camera's settings as the Scenes view writes them; the renderer clamps its copy.
    if (camera_ssgi != nullptr) view.screen_space_gi = *camera_ssgi;
    if (camera_ssao != nullptr) view.ambient_occlusion = ssao::renderer_settings(*camera_ssao);
    if (config != nullptr && config->ssgi_enabled && camera_ssgi == nullptr)
        view.screen_space_gi = config->ssgi_settings;
}

}  // namespace render_toolkit::app
