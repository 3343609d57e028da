#pragma once
// Scene meshes to the library's flat arrays, and its output meshes back.

#include <cstdint>
#include <span>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"
#include "velor_utils/result.hpp"
#include "velorin_coacd/convex_part.hpp"
#include "velorin_coacd/error.hpp"

namespace velorin_coacd::convert {

struct RawMesh {
    std::vector<double> vertices;
    std::vector<int32_t> triangles;
};

// Widened vertices; triangles whose doubled area is below 1e-12 dropped.
velor_utils::Result<RawMesh, error::CoACDError> mesh_data_to_raw(const korvane_scene_descriptor::mesh::MeshData& mesh);

velor_utils::Result<ConvexMeshPart, error::CoACDError> output_mesh_to_part(std::span<const double> vertices,
                                                                          std::span<const int> triangles);

}  // namespace velorin_coacd::convert
