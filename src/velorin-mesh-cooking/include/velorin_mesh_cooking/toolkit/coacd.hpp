#pragma once
// Convex decomposition of one mesh into collision hulls. The mesh is taken
// through its transform, decomposed (by our decomposition unless a test
// hands in another decomposer), and the parts checked: failures, empty or
// over-budget results and unusable parts are recorded in the cooking
// diagnostics, and the caller falls back to one hull when nothing is left.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/coacd.hpp"
#include "korvane_scene_descriptor/mesh.hpp"
#include "velor_utils/result.hpp"
#include "velorin_coacd/convex_part.hpp"
#include "velorin_mesh_cooking/convex.hpp"
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"
#include "velorin_mesh_cooking/toolkit/diag.hpp"

namespace velorin_mesh_cooking::toolkit::coacd {

using convex::ConvexHullData;
using korvane_scene_descriptor::coacd::CoACDConfig;
using korvane_scene_descriptor::mesh::MeshData;

inline constexpr char kAllPartsIgnored[] = "all parts ignored; falling back to single convex";
inline constexpr char kIgnoringUnusableParts[] = "ignoring unusable parts";
inline constexpr char kLogTarget[] = "velorin_mesh_cooking::toolkit::coacd";
inline constexpr char kInvalidTransform[] = "invalid CoACD mesh transform for {}: {}";
inline constexpr char kLargeInput[] =
    "CoACD decomposition input for mesh asset {} submesh {} has {} vertices; this may take a while, please wait";
inline constexpr size_t kLargeInputVertices = 100'000;

class ConvexDecomposer {
public:
    virtual ~ConvexDecomposer() = default;
    // The parts of the (already transformed) mesh, or the failure's text.
    virtual velor_utils::Result<velorin_coacd::DecomposeResult, std::string> decompose(
        const MeshData& mesh, const CoACDConfig& config) const = 0;
};

// Our decomposition through its guarded binding.
class CoacdDecomposer final : public ConvexDecomposer {
public:
    velor_utils::Result<velorin_coacd::DecomposeResult, std::string> decompose(
        const MeshData& mesh, const CoACDConfig& config) const override;
};

// The usable parts, or none (the reason is recorded or logged). The transform
// is row-major; a matrix with all six off-diagonal entries zero is a scale.
std::optional<std::vector<ConvexHullData>> cook_convex_decomposition(
    size_t mesh_id, const canonical_mesh::CanonicalMesh& mesh, const std::optional<std::array<float, 9>>& transform,
    const std::string& asset_name, const CoACDConfig& config, size_t budget, diag::CookingDiag& diag,
    const ConvexDecomposer& decomposer);

}  // namespace velorin_mesh_cooking::toolkit::coacd
