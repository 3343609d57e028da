/*
 * Runs a mesh through a convex decomposer and turns the returned parts into float hulls for
 * cooking. An optional 3x3 transform is applied first, so the decomposer and the resulting hulls
 * work in transformed space. The part list is then checked as a whole for failure, emptiness and
 * budget, and afterwards part by part, where unusable parts are dropped and reported together in
 * one record. The decomposer comes in through an interface, and CoacdDecomposer is the
 * implementation that calls the CoACD code.
 */
#include "velorin_mesh_cooking/toolkit/coacd.hpp"

#include <cfloat>
#include <cmath>

#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velorin_coacd/inner.hpp"
#include "velorin_mesh_cooking/toolkit/convex_check.hpp"
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"

namespace velorin_mesh_cooking::toolkit::coacd {

using convex_check::ConvexCheckStatus;
using diag::CookingDiagKind;
using korvane_scene_descriptor::tools::affine_trans::AffineTransform;
using korvane_scene_descriptor::tools::affine_trans::LinearTransform;

namespace {

MeshData as_mesh_data(const canonical_mesh::CanonicalMesh& mesh) {
    return MeshData{mesh.vertices, mesh.triangles, mesh.texcoord, mesh.normal, mesh.tangents, mesh.name};
}

// Without a transform the mesh data passes through unchanged. A transform that cannot be applied
// is logged as a warning and gives nullopt, which makes the caller give up on the mesh without a
// diag record.
std::optional<MeshData> prepared(const canonical_mesh::CanonicalMesh& mesh,
                                 const std::optional<std::array<float, 9>>& transform, const std::string& asset_name) {
    MeshData data = as_mesh_data(mesh);
    if (!transform) return data;
    const auto& m = *transform;
    korvane_scene_descriptor::Mat3 matrix;
    std::copy(m.begin(), m.end(), std::begin(matrix.data));
    // == 0.0 holds for −0.0 too: such a matrix is a per-axis scale.
    const bool diagonal = m[1] == 0.0f && m[2] == 0.0f && m[3] == 0.0f && m[5] == 0.0f && m[6] == 0.0f && m[7] == 0.0f;
    // Entries 0, 4 and 8 are the diagonal, so {2,0,0, 0,3,0, 0,0,1} becomes scale(2, 3, 1). A
    // single nonzero or NaN entry off the diagonal selects the general matrix form.
    const LinearTransform linear = diagonal ? LinearTransform::scale(m[0], m[4], m[8]) : LinearTransform::linear(matrix);
    auto mapped = data.try_transform(AffineTransform{linear, std::nullopt});
    if (!mapped) {
        velor_log::warn(kLogTarget, kInvalidTransform, velor_utils::format::quoted(asset_name), mapped.error());
        return std::nullopt;
    }
    return std::move(*mapped);
}

// Both values are narrowed to float before they are compared, so the result is the order of the
// stored floats. If one of them is NaN, fmin and fmax return the other.
float narrowed_min(double a, double b) { return std::fmin(float(a), float(b)); }
float narrowed_max(double a, double b) { return std::fmax(float(a), float(b)); }

}  // namespace

velor_utils::Result<velorin_coacd::DecomposeResult, std::string> CoacdDecomposer::decompose(
    const MeshData& mesh, const CoACDConfig& config) const {
    auto parts = velorin_coacd::inner::decompose_convex(mesh, config);
    if (!parts) return velor_utils::error(velorin_coacd::error::display(parts.error()));
    return std::move(*parts);
}

// A returned vector holds at least one hull. Every way of ending without a usable hull gives
// nullopt, so callers need no separate test for an empty list.
std::optional<std::vector<ConvexHullData>> cook_convex_decomposition(
    size_t mesh_id, const canonical_mesh::CanonicalMesh& mesh, const std::optional<std::array<float, 9>>& transform,
    const std::string& asset_name, const CoACDConfig& config, size_t budget, diag::CookingDiag& diag,
    const ConvexDecomposer& decomposer) {
    const auto input = prepared(mesh, transform, asset_name);
    if (!input) return std::nullopt;
    const std::string asset = velor_utils::format::quoted(asset_name);
    const std::string submesh = velor_utils::format::quoted(mesh.name);
    // A large input is reported but still decomposed.
    if (input->vertices.size() >= kLargeInputVertices)
        velor_log::warn(kLogTarget, kLargeInput, asset, submesh, input->vertices.size());
    auto parts = decomposer.decompose(*input, config);
    if (!parts) {
        diag.record(CookingDiagKind::CoacdFailed, asset, submesh, mesh_id, parts.error());
        return std::nullopt;
    }
    if (parts->empty()) {
        diag.record(CookingDiagKind::CoacdEmpty, asset, submesh);
        return std::nullopt;
    }
    // The budget counts all parts, before unusable ones are dropped. With a budget of 8, 8 parts
    // go on and 9 reject the whole decomposition; the list is never cut down to fit.
    if (parts->size() > budget) {
        diag.record(CookingDiagKind::CoacdOverBudget, asset, submesh, parts->size(), budget);
        return std::nullopt;
    }
    std::vector<ConvexHullData> kept;
    std::string issues;
    size_t ignored = 0;
    for (size_t i = 0; i < parts->size(); ++i) {
        const velorin_coacd::ConvexMeshPart& part = (*parts)[i];
        ConvexHullData hull;
        for (int k = 0; k < 3; ++k) {
            // Taking the min and max of both corners gives ordered bounds even if a part has them
            // swapped on an axis.
            hull.aabb_min[size_t(k)] = narrowed_min(part.aabb_min[size_t(k)], part.aabb_max[size_t(k)]);
            hull.aabb_max[size_t(k)] = narrowed_max(part.aabb_min[size_t(k)], part.aabb_max[size_t(k)]);
        }
        hull.volume = float(part.volume);
        ConvexCheckStatus status = ConvexCheckStatus::Success;
        // Bounds and volume are filled in before this test because a rejected part reports them
        // too. The first failing condition decides the status, so a part with too few points and
        // no triangles is reported for its points.
        if (part.vertices.size() < convex_check::kMinimumHullPoints) {
            status = ConvexCheckStatus::PointCountLessThanFour;
        } else if (part.triangles.empty()) {
            status = ConvexCheckStatus::EmptyTriangles;
        } else if (hull.volume <= convex_check::kMinimumVolume) {  // NaN passes, as the hull check has it
            status = ConvexCheckStatus::VolumeTooSmall;
        }
        if (status == ConvexCheckStatus::Success) {
            hull.vertices.reserve(part.vertices.size());
            for (const auto& v : part.vertices) hull.vertices.push_back({{float(v[0]), float(v[1]), float(v[2])}});
            hull.triangles.reserve(part.triangles.size());
            // Vertices were copied one for one and in order, so the triangle indices stay valid in
            // the new hull.
            for (const auto& t : part.triangles) hull.triangles.push_back({uint32_t(t[0]), uint32_t(t[1]), uint32_t(t[2])});
            kept.push_back(std::move(hull));
            continue;
        }
        // The index is the part's place in the decomposer's output, not in the kept list.
        const convex_check::CoacdPartIssue issue{
            i,
            part.vertices.size(),
            part.triangles.size(),
            {status,
             {double(hull.aabb_max[0] - hull.aabb_min[0]), double(hull.aabb_max[1] - hull.aabb_min[1]),
              double(hull.aabb_max[2] - hull.aabb_min[2])},
             hull.volume}};
        // The counter is still 0 for the first issue, so the separator comes before the second and
        // later ones.
        issues += (ignored++ == 0 ? "" : ", ") + convex_check::debug(issue);
    }
    if (ignored > 0) {
        // One record covers all dropped parts, also when other parts were kept; the closing text
        // tells the two outcomes apart.
        diag.record(CookingDiagKind::CoacdUnusableParts, asset, submesh, "[" + issues + "]", kept.size(), ignored,
                    single_convex::kVolumeThresholdText,
                    velor_utils::format::quoted(kept.empty() ? kAllPartsIgnored : kIgnoringUnusableParts));
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace velorin_mesh_cooking::toolkit::coacd
