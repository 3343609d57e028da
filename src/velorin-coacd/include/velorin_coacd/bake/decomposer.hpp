#pragma once
// One mesh of a source file decomposed, its failure as the report's text.

#include <string>

#include "korvane_scene_descriptor/coacd.hpp"
#include "korvane_scene_descriptor/mesh.hpp"
#include "velor_utils/result.hpp"
#include "velorin_coacd/convex_part.hpp"

namespace velorin_coacd::bake::decomposer {

velor_utils::Result<DecomposeResult, std::string> decompose_mesh_data(
    const korvane_scene_descriptor::mesh::MeshData& mesh, const korvane_scene_descriptor::coacd::CoACDConfig& config);

}  // namespace velorin_coacd::bake::decomposer
