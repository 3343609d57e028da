/*
 * Keeps C++ exceptions inside this boundary: a failed library call comes back as a char* message,
 * a successful one with a null message. The texts are malloc copies, handed back through
 * CoACD_free_error_message, which also accepts the static fallback used when malloc fails. The
 * array from a run is passed on as a bare pointer and count, neither checked nor freed here. A
 * process-wide hook, when set, takes the library's place in a run.
 */
#include "velorin_coacd/shim.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace velorin_coacd::shim {

namespace {

// Stands in for the copy when malloc fails, so the caller still sees a non-null error. Its address
// is what tells the free function not to free it.
char kAllocationFailed[] = "failed to allocate CoACD error message";
constexpr char kUnknown[] = "unknown C++ exception in CoACD";
std::atomic<RunHook> run_hook{nullptr};

char* message_of(const std::exception& error) {
    const char* what = error.what();
    return copy_error_message(what != nullptr ? what : kUnknown);
}

}  // namespace

char* copy_error_message(const char* text) {
    const size_t length = std::strlen(text);
    // One byte more for the terminator: "text" takes five.
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return kAllocationFailed;
    std::memcpy(copy, text, length + 1);
    return copy;
}

void CoACD_free_error_message(char* message) {
    if (message == nullptr || message == kAllocationFailed) return;
    std::free(message);
}

void set_run_hook_for_testing(RunHook hook) { run_hook.store(hook); }

SafeRunResult CoACD_run_safe(const CoACD_Mesh* input, double threshold, int max_convex_hull, int preprocess_mode,
                             int prep_resolution, int sample_resolution, int mcts_nodes, int mcts_iteration,
                             int mcts_max_depth, bool pca, bool merge, bool decimate, int max_ch_vertex, bool extrude,
                             double extrude_margin, int apx_mode, int seed, bool real_metric) {
    try {
        // Loaded once, so the null test and the call see the same hook even if another thread
        // stores a new one.
        const RunHook hook = run_hook.load();
        const CoACD_MeshArray array =
            hook != nullptr
                ? hook(*input)
                : library::CoACD_run(*input, threshold, max_convex_hull, preprocess_mode, prep_resolution,
                                     sample_resolution, mcts_nodes, mcts_iteration, mcts_max_depth, pca, merge,
                                     decimate, max_ch_vertex, extrude, extrude_margin, apx_mode, seed, real_metric);
        return {array.meshes_ptr, array.meshes_count, nullptr};
    } catch (const std::exception& error) {
        return {nullptr, 0, message_of(error)};
    } catch (...) {
        return {nullptr, 0, copy_error_message("unknown C++ exception in CoACD_run")};
    }
}

char* CoACD_setLogLevel_safe(const char* level) {
    try {
        library::CoACD_setLogLevel(level);
        return nullptr;
    } catch (const std::exception& error) {
        return message_of(error);
    } catch (...) {
        return copy_error_message("unknown C++ exception in CoACD_setLogLevel");
    }
}

}  // namespace velorin_coacd::shim
