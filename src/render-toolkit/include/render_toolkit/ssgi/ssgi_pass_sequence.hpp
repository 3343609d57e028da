#pragma once
// A view's SSGI passes of one frame in order, under the toolkit's names.

#include "render_toolkit/ssgi/ssgi_settings.hpp"
#include "render_toolkit/ssgi/ssgi_sizes.hpp"
#include "velor_pbr/ssgi/ssgi_pass_sequence.hpp"

namespace render_toolkit::ssgi {

using velor_pbr::ssgi::kFilterArgumentsOffset;
using velor_pbr::ssgi::kSsgiPipelineCount;
using velor_pbr::ssgi::kTraceArgumentsOffset;
using velor_pbr::ssgi::ssgi_pass_sequence;
using velor_pbr::ssgi::SsgiDispatch;
using velor_pbr::ssgi::SsgiPipeline;
using velor_pbr::ssgi::SsgiStep;
using velor_pbr::ssgi::SsgiStepKind;

}  // namespace render_toolkit::ssgi
