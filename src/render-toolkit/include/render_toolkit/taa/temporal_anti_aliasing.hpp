#pragma once
// A 3D camera opts into temporal anti-aliasing by carrying this component:
// its view, deferred or forward, is jittered and blended with its history.
// `reset` drops that history for one frame; the render plug-in's extraction
// clears it once the render world has seen it. Anti-aliasing needs the view
// single-sampled: a multisampled camera is drawn without it, with a warning
// each frame. The render plug-in gives a camera carrying it a MipBias of -1
// and the motion-vector prepass marker where it has none (view_components.hpp).

#include <string_view>

namespace render_toolkit::taa {

struct TemporalAntiAliasing {
    static constexpr std::string_view kTypePath = "render_toolkit::taa::TemporalAntiAliasing";
    bool reset = true;
};

inline constexpr std::string_view kTaaNeedsSingleSampling = "Temporal anti-aliasing requires MSAA to be disabled";

}  // namespace render_toolkit::taa
