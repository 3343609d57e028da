#pragma once
// A scene's render-effect choices for the viewer: ambient occlusion,
// order-independent transparency and SSGI, the SSGI settings taken from the
// scene description with every count and factor brought into range.

#include <cstdint>
#include <optional>

#include "korvane_scene_descriptor/visuals/visual.hpp"
#include "render_toolkit/ssgi/ssgi_settings.hpp"

namespace render_toolkit::visual {

struct VisualConfig {
    ssgi::ScreenSpaceGlobalIllumination ssgi_settings;
    bool ssao_enabled = false;
    bool oit_enabled = false;
    bool ssgi_enabled = false;
};

// Inactive SSGI settings are stored too; `resolution_override` wins over the
// scene's divisor.
VisualConfig& set_render_effect(VisualConfig& config, bool ssao, const korvane_scene_descriptor::visuals::SsgiSettings& ssgi,
                                bool oit, std::optional<uint32_t> resolution_override = std::nullopt);

}  // namespace render_toolkit::visual
