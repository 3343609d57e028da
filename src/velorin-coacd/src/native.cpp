/*
 * Guards the calls into the decomposition library. MeshRef::create checks and wraps the input
 * arrays, and coacd_decompose validates the configuration, takes the process-wide lock, sets the
 * log level, runs the shim and checks what came back. Failures of the library arrive as message
 * strings from the shim and are turned into CoACDError values. On success the caller receives the
 * raw array and has to free it.
 */
#include "velorin_coacd/native.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"
#include "velorin_coacd/shim.hpp"

namespace velorin_coacd::native {

namespace {

// A static inside the function is created on first use, so the lock is ready even for calls made
// during static initialisation elsewhere.
std::mutex& library_lock() {
    static std::mutex lock;
    return lock;
}

// No operation of the system changes it.
constexpr LogLevel kLogLevel = LogLevel::Off;

// The shim's text as a string, then released.
std::string take_message(char* message) {
    // The copy has to come first, as the shim's buffer is gone after the next call.
    std::string text = velor_utils::utf8::to_lossy(message);
    shim::CoACD_free_error_message(message);
    return text;
}

// Returns the first problem found, or nullopt when the run may go ahead.
std::optional<CoACDError> validate(const CoACDConfig& c, const library::CoACD_Mesh& mesh) {
    // With real_metric off, a threshold of 5 is refused; with it on, 5 passes. Zero, negative, NaN
    // and infinite values fail in both cases.
    if (!std::isfinite(c.threshold) || !(c.threshold > 0.0) || (c.threshold > 1.0 && !c.real_metric))
        return CoACDError{error::InvalidThreshold{c.threshold}};
    // -1 is the one value below 1 that is let through; 0 is an error.
    if (c.max_convex_hull != -1 && c.max_convex_hull < 1)
        return CoACDError::input(fmt::format("max_convex_hull must be -1 or positive, got {}", c.max_convex_hull));
    if (c.prep_resolution < 5 || c.prep_resolution > 1000)
        return CoACDError{error::InvalidPrepResolution{c.prep_resolution}};
    // Checked in this order, so with several bad fields the message names the earliest in the
    // table.
    const std::pair<const char*, int32_t> positive[] = {{"sample_resolution", c.sample_resolution},
                                                        {"mcts_nodes", c.mcts_nodes},
                                                        {"mcts_iteration", c.mcts_iteration},
                                                        {"mcts_max_depth", c.mcts_max_depth},
                                                        {"max_ch_vertex", c.max_ch_vertex}};
    for (const auto& [field, value] : positive)
        if (value < 1) return CoACDError::input(fmt::format("{} must be positive, got {}", field, value));
    if (!std::isfinite(c.extrude_margin) || c.extrude_margin < 0.0)
        return CoACDError::input(fmt::format("extrude_margin must be finite and non-negative, got {}",
                                             velor_utils::format::display(c.extrude_margin)));
    // A null pointer is accepted when its count is 0.
    if (mesh.vertices_count > 0 && mesh.vertices_ptr == nullptr)
        return CoACDError::input("vertices_count > 0 but vertices_ptr is null");
    if (mesh.triangles_count > 0 && mesh.triangles_ptr == nullptr)
        return CoACDError::input("triangles_count > 0 but triangles_ptr is null");
    return std::nullopt;
}

// Checks the returned pointers and counts before they are used to build spans; the content, such
// as the range of indices, is left to output_mesh_to_part.
std::optional<CoACDError> check_output(const CoACD_MeshArray& array) {
    if (array.meshes_ptr == nullptr && array.meshes_count > 0)
        return CoACDError::output("meshes_count > 0 but meshes_ptr is null");
    // Counts are later multiplied by 3 to get flat lengths. With a 64-bit size_t the limit is
    // 6148914691236517205, and three times that still fits.
    constexpr uint64_t kFlatLimit = std::numeric_limits<size_t>::max() / 3;
    for (uint64_t i = 0; i < array.meshes_count; ++i) {
        const library::CoACD_Mesh& mesh = array.meshes_ptr[i];
        if (mesh.vertices_count > 0 && mesh.vertices_ptr == nullptr)
            return CoACDError::output(fmt::format("mesh {} has vertices_count > 0 but vertices_ptr is null", i));
        if (mesh.triangles_count > 0 && mesh.triangles_ptr == nullptr)
            return CoACDError::output(fmt::format("mesh {} has triangles_count > 0 but triangles_ptr is null", i));
        if (mesh.vertices_count > kFlatLimit) return CoACDError::output("vertices_count is too large to form a flat slice");
        if (mesh.triangles_count > kFlatLimit)
            return CoACDError::output("triangles_count is too large to form a flat slice");
    }
    return std::nullopt;
}

}  // namespace

// The enumerator's value is the index, unchecked, so this table must keep the order of LogLevel.
// The words must also be ones that library::CoACD_setLogLevel accepts.
std::string_view name(LogLevel level) {
    static constexpr std::string_view kNames[] = {"off", "debug", "info", "warn", "error", "critical"};
    return kNames[size_t(level)];
}

// Copies nothing: the arrays behind both spans must outlive the returned MeshRef.
velor_utils::Result<MeshRef, CoACDError> MeshRef::create(std::span<const double> vertices,
                                                         std::span<const int> triangles) {
    if (vertices.size() % 3 != 0)
        return velor_utils::error(
            CoACDError::input(fmt::format("vertices length ({}) is not a multiple of 3", vertices.size())));
    if (triangles.size() % 3 != 0)
        return velor_utils::error(
            CoACDError::input(fmt::format("triangles length ({}) is not a multiple of 3", triangles.size())));
    if (vertices.empty()) return velor_utils::error(CoACDError::input("mesh must contain at least one vertex"));
    if (triangles.empty()) return velor_utils::error(CoACDError::input("mesh must contain at least one triangle"));
    // Indices refer to whole vertices, so 12 doubles make 4 vertices and the highest valid index
    // is 3.
    const size_t vertex_count = vertices.size() / 3;
    for (int index : triangles) {
        if (index < 0) return velor_utils::error(CoACDError::input(fmt::format("triangle index {} is negative", index)));
        if (size_t(index) >= vertex_count)
            return velor_utils::error(CoACDError::input(
                fmt::format("triangle index {} is out of bounds for {} vertices", index, vertex_count)));
    }
    // The library only reads the arrays; its record type is not const-correct.
    return MeshRef(library::CoACD_Mesh{const_cast<double*>(vertices.data()), vertex_count,
                                       const_cast<int*>(triangles.data()), triangles.size() / 3});
}

// The caller must hold library_lock. A null return from the shim means success; otherwise it is a
// message that take_message reads and releases.
velor_utils::Result<void, CoACDError> apply_log_level_unlocked(LogLevel level) {
    // A string_view promises no terminating zero, which c_str needs to deliver.
    const std::string text(name(level));
    if (char* message = shim::CoACD_setLogLevel_safe(text.c_str()))
        return velor_utils::error(CoACDError{error::NativeException{take_message(message)}});
    return {};
}

// On success the array belongs to the caller, who must pass it to library::CoACD_freeMeshArray
// once, as decompose_convex does.
velor_utils::Result<CoACD_MeshArray, CoACDError> coacd_decompose(const MeshRef& mesh, const CoACDConfig& c) {
    // Done before locking, so a bad configuration is refused without waiting for a running
    // decomposition.
    if (auto invalid = validate(c, mesh.record())) return velor_utils::error(std::move(*invalid));
    // Held until the function returns, so runs started through here do not overlap, and no other
    // call can come between setting the log level and the run.
    std::lock_guard guard(library_lock());
    if (auto applied = apply_log_level_unlocked(kLogLevel); !applied) return velor_utils::error(applied.error());
    const shim::SafeRunResult run = shim::CoACD_run_safe(
        &mesh.record(), c.threshold, c.max_convex_hull, int(c.preprocess_mode), c.prep_resolution,
        c.sample_resolution, c.mcts_nodes, c.mcts_iteration, c.mcts_max_depth, c.pca, c.merge, c.decimate,
        c.max_ch_vertex, c.extrude, c.extrude_margin, int(c.apx_mode), int(c.seed), c.real_metric);
    if (run.error_message != nullptr)
        return velor_utils::error(CoACDError{error::NativeException{take_message(run.error_message)}});
    const CoACD_MeshArray array{run.meshes_ptr, run.meshes_count};
    if (auto bad = check_output(array)) {
        // The caller gets just the error and could not free the array, so it is released here.
        if (array.meshes_ptr != nullptr) library::CoACD_freeMeshArray(array);
        return velor_utils::error(std::move(*bad));
    }
    return array;
}

}  // namespace velorin_coacd::native
