#pragma once
// The camera's SSGI settings, the divisor from the window size, the clamped
// render-world copy, the sampling sequence and the bilateral-filter table,
// under the toolkit's names; the renderer that runs the chain owns them.

#include "velor_pbr/ssgi/ssgi_settings.hpp"

namespace render_toolkit::ssgi {

using velor_pbr::ssgi::advance_sample_data;
using velor_pbr::ssgi::clamped;
using velor_pbr::ssgi::DenoiseParams;
using velor_pbr::ssgi::effective_resolution_scale;
using velor_pbr::ssgi::kDenoiseParams;
using velor_pbr::ssgi::kUniformEntryStride;
using velor_pbr::ssgi::radical_inverse;
using velor_pbr::ssgi::resolution_from_name;
using velor_pbr::ssgi::resolution_name;
using velor_pbr::ssgi::rounded_resolution_scale;
using velor_pbr::ssgi::SampleData;
using velor_pbr::ssgi::ScreenSpaceGlobalIllumination;
using velor_pbr::ssgi::ScreenSpaceGlobalIlluminationResolution;
using velor_pbr::ssgi::set_view_sizes;

}  // namespace render_toolkit::ssgi
