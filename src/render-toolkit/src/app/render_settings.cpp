#include "render_toolkit/app/render_settings.hpp"

namespace render_toolkit::app {

void apply_render_effects(velor_pbr::View& view, const DefaultOpaqueRendererMethod* method,
                          const visual::VisualConfig* config, uint32_t frame,
                          const ssgi::ScreenSpaceGlobalIllumination* camera_ssgi) {
    if (method == nullptr || method->method != OpaqueRendererMethod::Deferred) return;
    view.deferred = true;
    view.temporal_anti_aliasing = velor_pbr::TemporalAntiAliasing{frame, false};
    // The camera's settings as the Scenes view writes them; the renderer clamps its copy.
    if (camera_ssgi != nullptr) view.screen_space_gi = *camera_ssgi;
    if (config == nullptr) return;
    if (config->ssao_enabled) {
        ssao::ScreenSpaceAmbientOcclusion occlusion;
        occlusion.quality_level = config->ssao_quality;
        occlusion.constant_object_thickness = config->ssao_thickness;
        view.ambient_occlusion = ssao::renderer_settings(occlusion);
    }
    if (config->ssgi_enabled && camera_ssgi == nullptr) view.screen_space_gi = config->ssgi_settings;
}

}  // namespace render_toolkit::app
