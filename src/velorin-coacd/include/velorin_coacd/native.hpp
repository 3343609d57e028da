#pragma once
// The guarded call: parameters validated before the library sees them,
// every call under one process-wide lock, everything it returns checked.

#include <cstdint>
#include <span>
#include <string_view>

#include "korvane_scene_descriptor/coacd.hpp"
#include "velor_utils/result.hpp"
#include "velorin_coacd/error.hpp"
#include "velorin_coacd/library.hpp"

namespace velorin_coacd::native {

using error::CoACDError;
using korvane_scene_descriptor::coacd::CoACDConfig;
using library::CoACD_MeshArray;

enum class LogLevel : uint8_t { Off, Debug, Info, Warn, Error, Critical };
std::string_view name(LogLevel level);

// A library mesh record over arrays the caller owns.
class MeshRef {
public:
    static velor_utils::Result<MeshRef, CoACDError> create(std::span<const double> vertices,
                                                           std::span<const int> triangles);
    const library::CoACD_Mesh& record() const { return record_; }
    // A record as given, unchecked: lets tests reach the null-pointer checks.
    static MeshRef unchecked(const library::CoACD_Mesh& record) { return MeshRef(record); }

private:
    explicit MeshRef(const library::CoACD_Mesh& record) : record_(record) {}
    library::CoACD_Mesh record_;
};

// The caller owns a returned array and frees it with CoACD_freeMeshArray.
velor_utils::Result<CoACD_MeshArray, CoACDError> coacd_decompose(const MeshRef& mesh, const CoACDConfig& config);

// Only with the lock held.
velor_utils::Result<void, CoACDError> apply_log_level_unlocked(LogLevel level);

}  // namespace velorin_coacd::native
