#pragma once
// Render-mesh simplification: about 15 % of the triangles kept by
// meshoptimizer, then reordered for the vertex cache, overdraw and fetch.

#include <cstddef>

#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"

namespace velorin_mesh_cooking::toolkit::meshopt::meshopt_impl {

// 15 % of the index count (in single precision, truncated), down to a whole
// number of triangles.
size_t target_index_count(size_t index_count);

// A new mesh named "simplified:{name}"; attributes the input lacks stay absent.
canonical_mesh::CanonicalMesh simplify(const canonical_mesh::CanonicalMesh& mesh);

}  // namespace velorin_mesh_cooking::toolkit::meshopt::meshopt_impl
