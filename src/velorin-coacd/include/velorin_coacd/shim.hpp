#pragma once
// The only caller of the decomposition library: plain functions that turn
// every exception it throws into an error text, so none crosses into the
// rest of the system. Texts come from the system allocator and go back
// through CoACD_free_error_message.

#include <cstdint>

#include "velorin_coacd/library.hpp"

namespace velorin_coacd::shim {

using library::CoACD_Mesh;
using library::CoACD_MeshArray;

struct SafeRunResult {
    CoACD_Mesh* meshes_ptr = nullptr;
    uint64_t meshes_count = 0;
    char* error_message = nullptr;  // null: no error
};

SafeRunResult CoACD_run_safe(const CoACD_Mesh* input, double threshold, int max_convex_hull, int preprocess_mode,
                             int prep_resolution, int sample_resolution, int mcts_nodes, int mcts_iteration,
                             int mcts_max_depth, bool pca, bool merge, bool decimate, int max_ch_vertex, bool extrude,
                             double extrude_margin, int apx_mode, int seed, bool real_metric);
char* CoACD_setLogLevel_safe(const char* level);
void CoACD_free_error_message(char* message);

// Exposed for tests: a malloc'ed copy, or the static allocation-failure text.
char* copy_error_message(const char* text);

// Replaces the library call, for tests of the failure paths; null restores it.
using RunHook = library::CoACD_MeshArray (*)(const CoACD_Mesh&);
void set_run_hook_for_testing(RunHook hook);

}  // namespace velorin_coacd::shim
