#pragma once
// The standard-error output of the process pipeline: one line per enabled
// event with the UTC time stamp, the level, the target, then the message and
// the fields:
//
//   2024-05-01T09:30:00.123456Z  WARN velorin_core::graph: stage skipped count = 3
//
// Colour is on unless NO_COLOR holds a non-empty value; whether standard error
// is a terminal plays no part.

#include <string_view>

#include "velor_log/pipeline.hpp"

namespace velor_log::platform::native {

inline constexpr std::string_view kNoColorVariable = "NO_COLOR";

// True unless NO_COLOR is set to non-empty, valid UTF-8 text.
bool colour_from_environment();

// The pipeline with the standard-error formatting layer added on top.
Pipeline with_output(Pipeline pipeline);

}  // namespace velor_log::platform::native
