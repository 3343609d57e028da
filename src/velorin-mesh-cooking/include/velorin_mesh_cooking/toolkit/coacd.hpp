#pragma once
// Convex decomposition of one canonical mesh into convex parts, through a
// decomposer the caller supplies. Failures, empty or over-budget results and
// unusable parts are recorded in the cooking diagnostics; the caller then
// falls back to one hull.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_mesh_cooking/convex.hpp"
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"
#include "velorin_mesh_cooking/toolkit/diag.hpp"

namespace velorin_mesh_cooking::toolkit::coacd {

using convex::ConvexHullData;

inline constexpr char kDecompositionUnavailable[] = "convex decomposition is not available";
inline constexpr char kAllPartsIgnored[] = "all parts ignored; falling back to single convex";
inline constexpr char kIgnoringUnusableParts[] = "ignoring unusable parts";

// The parameters of a decomposition; the decomposer reads them.
struct CoACDConfig {
    float threshold = 0.05f;
    uint32_t max_convex_hull = 0;  // 0: no limit of the decomposer's own
    uint32_t seed = 0;
};

class ConvexDecomposer {
public:
    virtual ~ConvexDecomposer() = default;
    // The parts of the mesh after the optional row-major transform, or a reason.
    virtual velor_utils::Result<std::vector<ConvexHullData>, std::string> decompose(
        const canonical_mesh::CanonicalMesh& mesh, const std::optional<std::array<float, 9>>& transform,
        const CoACDConfig& config) const = 0;
};

// The decomposer used until a decomposition library is bound: every call fails.
class UnavailableDecomposer final : public ConvexDecomposer {
public:
    velor_utils::Result<std::vector<ConvexHullData>, std::string> decompose(const canonical_mesh::CanonicalMesh&,
                                                                            const std::optional<std::array<float, 9>>&,
                                                                            const CoACDConfig&) const override {
        return velor_utils::error(std::string(kDecompositionUnavailable));
    }
};

// The usable parts, or none (the reason is recorded).
std::optional<std::vector<ConvexHullData>> cook_convex_decomposition(
    size_t mesh_id, const canonical_mesh::CanonicalMesh& mesh, const std::optional<std::array<float, 9>>& transform,
    const std::string& asset_name, const CoACDConfig& config, uint32_t budget, diag::CookingDiag& diag,
    const ConvexDecomposer& decomposer);

}  // namespace velorin_mesh_cooking::toolkit::coacd
