/*
 * Runs the convex decomposition and turns both a failure and an empty part list into error text.
 */
#include "velorin_coacd/bake/decomposer.hpp"

#include "velorin_coacd/inner.hpp"

namespace velorin_coacd::bake::decomposer {

velor_utils::Result<DecomposeResult, std::string> decompose_mesh_data(
    const korvane_scene_descriptor::mesh::MeshData& mesh, const korvane_scene_descriptor::coacd::CoACDConfig& config) {
    auto parts = inner::decompose_convex(mesh, config);
    if (!parts) return velor_utils::error("CoACD decomposition failed: " + error::display(parts.error()));
    // Callers can rely on a successful result holding at least one part.
    if (parts->empty()) return velor_utils::error(std::string("CoACD produced no convex parts"));
    return std::move(*parts);
}

}  // namespace velorin_coacd::bake::decomposer
