/*
 * Runs one mesh through the whole decomposition: convert to flat arrays, call the native layer,
 * convert the returned meshes into parts and free the native array.
 */
#include "velorin_coacd/inner.hpp"

#include <fmt/format.h>

#include "velorin_coacd/convert.hpp"
#include "velorin_coacd/native.hpp"

namespace velorin_coacd::inner {

using error::CoACDError;

velor_utils::Result<DecomposeResult, CoACDError> decompose_convex(
    const korvane_scene_descriptor::mesh::MeshData& mesh, const korvane_scene_descriptor::coacd::CoACDConfig& config) {
    if (!mesh.triangles && mesh.vertices.size() % 3 != 0)
        return velor_utils::error(CoACDError::input(
            fmt::format("non-indexed mesh vertex count ({}) is not a multiple of 3", mesh.vertices.size())));
    auto raw = convert::mesh_data_to_raw(mesh);
    if (!raw) return velor_utils::error(raw.error());
    // The reference points into raw's arrays, so raw has to stay alive and unchanged through the
    // decomposition.
    auto ref = native::MeshRef::create(raw->vertices, raw->triangles);
    if (!ref) return velor_utils::error(ref.error());
    auto array = native::coacd_decompose(*ref, config);
    if (!array) return velor_utils::error(array.error());
    DecomposeResult parts;
    // Holds the first conversion error instead of returning it from the loop, so that the native
    // array is still freed below.
    std::optional<CoACDError> failure;
    for (uint64_t m = 0; m < array->meshes_count && !failure; ++m) {
        const library::CoACD_Mesh& out = array->meshes_ptr[m];
        // A null pointer becomes an empty span, which output_mesh_to_part rejects for vertices.
        // check_output has already bounded the counts, so the multiplication cannot wrap.
        const std::span<const double> vertices(out.vertices_ptr, out.vertices_ptr ? size_t(out.vertices_count) * 3 : 0);
        const std::span<const int> triangles(out.triangles_ptr, out.triangles_ptr ? size_t(out.triangles_count) * 3 : 0);
        auto part = convert::output_mesh_to_part(vertices, triangles);
        if (!part) {
            failure = part.error();
            break;
        }
        parts.push_back(std::move(*part));
    }
    library::CoACD_freeMeshArray(*array);
    if (failure) return velor_utils::error(std::move(*failure));
    return parts;
}

}  // namespace velorin_coacd::inner
