#include "render_toolkit/app/render_settings.hpp"

namespace render_toolkit::app {

void apply_render_effects(velor_pbr::View& view, const DefaultOpaqueRendererMethod* method,
                          const visual::VisualConfig* config, uint32_t frame,
                          const ssgi::ScreenSpaceGlobalIllumination* camera_ssgi,
                          const ssao::ScreenSpaceAmbientOcclusion* camera_ssao) {
    if (method == nullptr || method->method != OpaqueRendererMethod::Deferred) return;
    view.deferred = true;
    view.temporal_anti_aliasing = velor_pbr::TemporalAntiAliasing{frame, false};
    // The camera's settings as the Scenes view writes them; the renderer clamps its copy.
    if (camera_ssgi != nullptr) view.screen_space_gi = *camera_ssgi;
    if (camera_ssao != nullptr) view.ambient_occlusion = ssao::renderer_settings(*camera_ssao);
    if (config != nullptr && config->ssgi_enabled && camera_ssgi == nullptr)
        view.screen_space_gi = config->ssgi_settings;
}

}  // namespace render_toolkit::app
