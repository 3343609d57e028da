#pragma once
// GPU time of the renderer's named spans ("ssao", "ssgi", "env_prefilter",
// "simple_env"), a main-world resource. While it exists the render plug-in
// times those spans on its device; from the start of each frame it holds the
// totals of the previous frame's work, in milliseconds, a name once.

#include <vector>

#include "velor_gpu/time_spans.hpp"

namespace render_toolkit::app {

struct GpuTimeSpans {
    std::vector<velor_gpu::TimeSpan> latest;
};

}  // namespace render_toolkit::app
