#pragma once
// The decomposition library's plain interface: flat mesh records in and
// out, the caller owning (and freeing) what a run returns. The library is
// our own backend; nothing but the exception shim calls it.

#include <cstdint>

namespace velorin_coacd::library {

struct CoACD_Mesh {
    double* vertices_ptr = nullptr;
    uint64_t vertices_count = 0;
    int* triangles_ptr = nullptr;
    uint64_t triangles_count = 0;
};

struct CoACD_MeshArray {
    CoACD_Mesh* meshes_ptr = nullptr;
    uint64_t meshes_count = 0;
};

// May throw (std::bad_alloc, std::invalid_argument); the shim catches.
CoACD_MeshArray CoACD_run(const CoACD_Mesh& input, double threshold, int max_convex_hull, int preprocess_mode,
                          int prep_resolution, int sample_resolution, int mcts_nodes, int mcts_iteration,
                          int mcts_max_depth, bool pca, bool merge, bool decimate, int max_ch_vertex, bool extrude,
                          double extrude_margin, int apx_mode, int seed, bool real_metric);
// One of "off", "debug", "info", "warn", "error", "critical".
void CoACD_setLogLevel(const char* level);
void CoACD_freeMeshArray(CoACD_MeshArray array);

}  // namespace velorin_coacd::library
