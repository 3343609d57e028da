/*
 * Copies one scene's effect choices into the viewer's config, replacing the earlier ones, and
 * returns the same config for chaining.
 */
#include "render_toolkit/visual/visual_config.hpp"

namespace render_toolkit::visual {

VisualConfig& set_render_effect(VisualConfig& config, bool ssao, const korvane_scene_descriptor::visuals::SsgiSettings& ssgi,
                                bool oit, std::optional<uint32_t> resolution_override) {
    config.ssao_enabled = ssao;
    config.ssgi_enabled = ssgi.active;
    ssgi::ScreenSpaceGlobalIllumination requested;
    // An override wins over the scene's scale: with 0.5 given and 1.0 in the scene, 0.5 is
    // requested. It still passes through the clamping below.
    requested.resolution_scale = resolution_override.value_or(ssgi.resolution_scale);
    requested.num_ray = ssgi.ray_count;
    requested.num_step = ssgi.step_count;
    requested.thickness = ssgi.thickness;
    requested.intensity = ssgi.intensity;
    requested.gi_denoise_offset = ssgi.gi_denoise_offset;
    requested.r_num_step = ssgi.r_ray_count;
    requested.r_denoise_offset = ssgi.r_denoise_offset;
    config.ssgi_settings = ssgi::clamped(requested);  // target and viewport stay zero until a view fills them
    config.oit_enabled = oit;
    return config;
}

}  // namespace render_toolkit::visual
