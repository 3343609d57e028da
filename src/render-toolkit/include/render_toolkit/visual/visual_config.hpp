#pragma once
// A scene's render choices for the viewer: ambient occlusion (with its
// quality and surface thickness), order-independent transparency and SSGI,
// the SSGI settings taken from the scene description with every count and
// factor brought into range; the distance ranges over which geometry fades
// in and out, and the mask of the geometry groups shown.

#include <cstdint>
#include <optional>

#include "korvane_scene_descriptor/visuals/visual.hpp"
#include "render_toolkit/ssao/ssao_settings.hpp"
#include "render_toolkit/ssgi/ssgi_settings.hpp"

namespace render_toolkit::visual {

// A distance range start..end in scene units.
struct ViewRange {
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const ViewRange&) const = default;
};

struct NearRange {
    bool enabled = false;
    ViewRange range{0.01f, 0.02f};
};

// Bits 0 to 3 are geometry groups 0 to 3.
inline constexpr uint32_t kDefaultGeometryGroupMask = 0b0111;

struct VisualConfig {
    ssgi::ScreenSpaceGlobalIllumination ssgi_settings;
    bool ssao_enabled = false;
    bool oit_enabled = false;
    bool ssgi_enabled = false;
    ssao::ScreenSpaceAmbientOcclusionQualityLevel ssao_quality;
    float ssao_thickness = ssao::ScreenSpaceAmbientOcclusion{}.constant_object_thickness;
    std::optional<ViewRange> start_view;  // where geometry fades in; unset: from the near range
    ViewRange end_view{999.0f, 1000.0f};  // where geometry fades out
    NearRange near_range;
    uint32_t geometry_group_mask = kDefaultGeometryGroupMask;
};

// Inactive SSGI settings are stored too; `resolution_override` wins over the
// scene's divisor.
VisualConfig& set_render_effect(VisualConfig& config, bool ssao, const korvane_scene_descriptor::visuals::SsgiSettings& ssgi,
                                bool oit, std::optional<uint32_t> resolution_override = std::nullopt);

}  // namespace render_toolkit::visual
