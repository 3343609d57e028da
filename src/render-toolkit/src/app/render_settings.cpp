#include "render_toolkit/app/render_settings.hpp"

namespace render_toolkit::app {

void apply_render_effects(velor_pbr::View& view, const DefaultOpaqueRendererMethod* method,
                          const visual::VisualConfig* config, uint32_t frame) {
    if (method == nullptr || method->method != OpaqueRendererMethod::Deferred) return;
    view.deferred = true;
    view.temporal_anti_aliasing = velor_pbr::TemporalAntiAliasing{frame, false};
    if (config == nullptr) return;
    if (config->ssao_enabled) {
        ssao::ScreenSpaceAmbientOcclusion occlusion;
        occlusion.quality_level = config->ssao_quality;
        occlusion.constant_object_thickness = config->ssao_thickness;
        view.ambient_occlusion = ssao::renderer_settings(occlusion);
    }
    if (config->ssgi_enabled) {
        view.screen_space_reflections = velor_pbr::ScreenSpaceReflections{};
        velor_pbr::ScreenSpaceIndirectLight light;
        light.intensity = config->ssgi_settings.intensity;
        view.screen_space_indirect_light = light;
    }
}

}  // namespace render_toolkit::app
