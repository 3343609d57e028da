#include "velorin_mesh_cooking/toolkit/coacd.hpp"

#include "velor_utils/format.hpp"
#include "velorin_mesh_cooking/toolkit/convex_check.hpp"
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"

namespace velorin_mesh_cooking::toolkit::coacd {

using diag::CookingDiagKind;

std::optional<std::vector<ConvexHullData>> cook_convex_decomposition(
    size_t mesh_id, const canonical_mesh::CanonicalMesh& mesh, const std::optional<std::array<float, 9>>& transform,
    const std::string& asset_name, const CoACDConfig& config, uint32_t budget, diag::CookingDiag& diag,
    const ConvexDecomposer& decomposer) {
    auto parts = decomposer.decompose(mesh, transform, config);
    if (!parts) {
        diag.record(CookingDiagKind::CoacdFailed, velor_utils::format::quoted(asset_name),
                    velor_utils::format::quoted(mesh.name), mesh_id, parts.error());
        return std::nullopt;
    }
    if (parts->empty()) {
        diag.record(CookingDiagKind::CoacdEmpty, velor_utils::format::quoted(asset_name),
                    velor_utils::format::quoted(mesh.name));
        return std::nullopt;
    }
    if (parts->size() > budget) {
        diag.record(CookingDiagKind::CoacdOverBudget, velor_utils::format::quoted(asset_name),
                    velor_utils::format::quoted(mesh.name), parts->size(), budget);
        return std::nullopt;
    }
    std::vector<ConvexHullData> kept;
    std::string issues;
    size_t ignored = 0;
    for (size_t i = 0; i < parts->size(); ++i) {
        ConvexHullData& part = (*parts)[i];
        const convex_check::ConvexCheckStatus status = single_convex::check_hull(part);
        if (status == convex_check::ConvexCheckStatus::Success) {
            kept.push_back(std::move(part));
            continue;
        }
        const convex_check::CoacdPartIssue issue{
            i,
            part.vertices.size(),
            part.triangles.size(),
            {status,
             {double(part.aabb_max[0] - part.aabb_min[0]), double(part.aabb_max[1] - part.aabb_min[1]),
              double(part.aabb_max[2] - part.aabb_min[2])},
             part.volume}};
        issues += (ignored++ == 0 ? "" : ", ") + convex_check::debug(issue);
    }
    if (ignored > 0) {
        diag.record(CookingDiagKind::CoacdUnusableParts, velor_utils::format::quoted(asset_name),
                    velor_utils::format::quoted(mesh.name), "[" + issues + "]", kept.size(), ignored,
                    single_convex::kVolumeThresholdText,
                    velor_utils::format::quoted(kept.empty() ? kAllPartsIgnored : kIgnoringUnusableParts));
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace velorin_mesh_cooking::toolkit::coacd
