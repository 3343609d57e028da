#include "render_toolkit/app/render_settings.hpp"

namespace render_toolkit::app {

void apply_render_effects(velor_pbr::View& view, const DefaultOpaqueRendererMethod* method,
                          const visual::VisualConfig* config, uint32_t frame) {
    if (method == nullptr || method->method != OpaqueRendererMethod::Deferred) return;
    view.deferred = true;
    view.temporal_anti_aliasing = velor_pbr::TemporalAntiAliasing{frame, false};
    if (config == nullptr) return;
    if (config->ssao_enabled) view.ambient_occlusion = velor_pbr::AmbientOcclusion{};
    // The scene's SSGI settings as the Scenes view left them; the renderer clamps its copy.
    if (config->ssgi_enabled) view.screen_space_gi = config->ssgi_settings;
}

}  // namespace render_toolkit::app
