/*
 * Implements the library's interface of raw pointers on top of the C++ backend. CoACD_run wraps
 * the input arrays in spans, fills the backend's parameters and copies the resulting hulls into
 * heap arrays, which the caller must hand back to CoACD_freeMeshArray. Errors leave as exceptions,
 * so callers that cannot take them need a wrapper.
 */
#include "velorin_coacd/library.hpp"

#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "velorin_coacd/backend/decompose.hpp"

namespace velorin_coacd::library {

CoACD_MeshArray CoACD_run(const CoACD_Mesh& input, double threshold, int max_convex_hull, int /*preprocess_mode*/,
                          int prep_resolution, int sample_resolution, int mcts_nodes, int mcts_iteration,
                          int mcts_max_depth, bool pca, bool merge, bool decimate, int max_ch_vertex, bool extrude,
                          double extrude_margin, int apx_mode, int seed, bool real_metric) {
    const std::span<const double> vertices(input.vertices_ptr, size_t(input.vertices_count) * 3);
    const std::span<const int> triangles(input.triangles_ptr, size_t(input.triangles_count) * 3);
    // The negative test comes first, since the cast to uint64_t would turn -1 into a huge number.
    for (int index : triangles)
        if (index < 0 || uint64_t(index) >= input.vertices_count) throw std::invalid_argument("triangle index out of range");
    const backend::Surface surface(vertices, triangles);
    backend::Params params;
    params.threshold = threshold;
    params.max_convex_hull = max_convex_hull;
    params.prep_resolution = prep_resolution;
    params.sample_resolution = sample_resolution;
    params.mcts_nodes = mcts_nodes;
    params.mcts_iteration = mcts_iteration;
    params.mcts_max_depth = mcts_max_depth;
    params.pca = pca;
    params.merge = merge;
    params.decimate = decimate;
    params.max_ch_vertex = max_ch_vertex;
    params.extrude = extrude;
    params.extrude_margin = extrude_margin;
    // The mode is reduced to a yes or no: 1 selects boxes, other values do not.
    params.box_parts = apx_mode == 1;
    // Negative seeds wrap around, so -1 becomes 4294967295.
    params.seed = uint32_t(seed);
    params.real_metric = real_metric;
    const auto hulls = backend::decompose(surface, params);

    // make_unique zeroes the records, so their pointers start out null. If a later allocation
    // throws, the cleanup can run over the unfilled records, because delete[] on null does
    // nothing.
    auto meshes = std::make_unique<CoACD_Mesh[]>(hulls.size());
    CoACD_MeshArray array{meshes.get(), hulls.size()};
    try {
        for (size_t h = 0; h < hulls.size(); ++h) {
            CoACD_Mesh& mesh = meshes[h];
            mesh.vertices_count = hulls[h].vertices.size();
            mesh.vertices_ptr = new double[hulls[h].vertices.size() * 3];
            for (size_t v = 0; v < hulls[h].vertices.size(); ++v) {
                mesh.vertices_ptr[3 * v] = hulls[h].vertices[v].x;
                mesh.vertices_ptr[3 * v + 1] = hulls[h].vertices[v].y;
                mesh.vertices_ptr[3 * v + 2] = hulls[h].vertices[v].z;
            }
            mesh.triangles_count = hulls[h].triangles.size();
            mesh.triangles_ptr = new int[hulls[h].triangles.size() * 3];
            // Relies on a backend triangle being three ints side by side.
            std::memcpy(mesh.triangles_ptr, hulls[h].triangles.data(), hulls[h].triangles.size() * 3 * sizeof(int));
        }
    } catch (...) {
        CoACD_freeMeshArray(array);
        // The block was just freed through array; without the release, the unique_ptr would delete
        // it a second time.
        meshes.release();
        throw;
    }
    // From here on the caller owns the block.
    meshes.release();
    return array;
}

// Checks the word and stores nothing; null and unknown words throw.
void CoACD_setLogLevel(const char* level) {
    static constexpr std::string_view kLevels[] = {"off", "debug", "info", "warn", "error", "critical"};
    for (std::string_view known : kLevels)
        if (level != nullptr && known == level) return;  // the backend logs nothing
    throw std::invalid_argument("unknown log level");
}

// Frees the inner arrays before the block that holds their pointers. The argument is a copy, so
// the caller's pointers dangle afterwards and must not be passed again.
void CoACD_freeMeshArray(CoACD_MeshArray array) {
    for (uint64_t m = 0; m < array.meshes_count && array.meshes_ptr != nullptr; ++m) {
        delete[] array.meshes_ptr[m].vertices_ptr;
        delete[] array.meshes_ptr[m].triangles_ptr;
    }
    delete[] array.meshes_ptr;
}

}  // namespace velorin_coacd::library
