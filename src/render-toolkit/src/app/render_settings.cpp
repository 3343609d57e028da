#include "render_toolkit/app/render_settings.hpp"

#include "velor_log/log.hpp"

namespace render_toolkit::app {

void apply_render_effects(velor_pbr::View& view, const DefaultOpaqueRendererMethod* method,
                          const visual::VisualConfig* config, uint32_t frame,
                          const ssgi::ScreenSpaceGlobalIllumination* camera_ssgi,
                          const ssao::ScreenSpaceAmbientOcclusion* camera_ssao,
                          const taa::TemporalAntiAliasing* camera_taa) {
    if (camera_taa != nullptr && view.msaa != 1) {
        velor_log::warn("render_toolkit::taa", "{}", taa::kTaaNeedsSingleSampling);
    }
    if (method == nullptr || method->method != OpaqueRendererMethod::Deferred) return;
    view.deferred = true;
    if (camera_taa != nullptr && view.msaa == 1) {
        view.temporal_anti_aliasing = velor_pbr::TemporalAntiAliasing{frame, camera_taa->reset};
    }
    // The camera's settings as the Scenes view writes them; the renderer clamps its copy.
    if (camera_ssgi != nullptr) view.screen_space_gi = *camera_ssgi;
    if (camera_ssao != nullptr) view.ambient_occlusion = ssao::renderer_settings(*camera_ssao);
    if (config != nullptr && config->ssgi_enabled && camera_ssgi == nullptr)
        view.screen_space_gi = config->ssgi_settings;
}

}  // namespace render_toolkit::app
