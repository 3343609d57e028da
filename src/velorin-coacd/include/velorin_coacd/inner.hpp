#pragma once
// The whole decomposition of one mesh: the entry point of cooking and of
// the offline tool.

#include "korvane_scene_descriptor/coacd.hpp"
#include "korvane_scene_descriptor/mesh.hpp"
#include "velor_utils/result.hpp"
#include "velorin_coacd/convex_part.hpp"
#include "velorin_coacd/error.hpp"

namespace velorin_coacd::inner {

velor_utils::Result<DecomposeResult, error::CoACDError> decompose_convex(
    const korvane_scene_descriptor::mesh::MeshData& mesh, const korvane_scene_descriptor::coacd::CoACDConfig& config);

}  // namespace velorin_coacd::inner
