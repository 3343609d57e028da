/*
 * Builds one convex hull for a mesh, falling back to a hull of its bounding box when the mesh is
 * too large, too thin or rejected by the hull builder. Both routes end in classify_hull, which
 * checks the geometry and the construction state and picks the result type: a hull, a box fallback
 * or unusable. Bounds that are not finite end in an error instead. A full matrix is applied to the
 * mesh beforehand, while a per-axis scale is passed along and applied during the build.
 */
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"

#include <cmath>

#include <fmt/format.h>

#include "qchull/convex_polyhedron.hpp"
#include "velor_utils/format.hpp"
#include "velorin_mesh_cooking/toolkit/canonicalize.hpp"

namespace velorin_mesh_cooking::toolkit::single_convex {

using convex_check::ConvexCheckStatus;
using diag::CookingDiagKind;
using korvane_math::Vec3;

namespace {

std::vector<Vec3> to_vec3(std::span<const Vec3f> points) {
    std::vector<Vec3> out(points.size());
    for (size_t i = 0; i < points.size(); ++i) out[i] = Vec3{{points[i][0], points[i][1], points[i][2]}};
    return out;
}

struct ScaledBounds {
    Vec3f min, max;
    Vec3f extent() const { return {max[0] - min[0], max[1] - min[1], max[2] - min[2]}; }
};

ScaledBounds scaled_bounds(const CanonicalMesh& mesh, const std::optional<Vec3f>& scale) {
    ScaledBounds bounds;
    for (size_t i = 0; i < 3; ++i) {
        const float s = scale ? (*scale)[i] : 1.0f;
        const float lo = s * mesh.bounds.min[i];
        const float hi = s * mesh.bounds.max[i];
        // A negative scale swaps the ends of an axis: bounds -1 to 3 scaled by -2 give lo = 2 and
        // hi = -6, which are stored as -6 to 2.
        bounds.min[i] = std::min(lo, hi);
        bounds.max[i] = std::max(lo, hi);
    }
    return bounds;
}

const char* construct_error_text(qchull::ConvexHullConstructError) { return "Degenerate"; }

// A successful build may still carry a state other than Success, so the state travels with the
// hull for classify_hull to judge.
velor_utils::Result<BuiltHull, std::string> built(qchull::PolyhedronResult<qchull::ConvexPolyhedron> result) {
    if (!result) return velor_utils::error(fmt::format(kHullFailed, construct_error_text(result.error())));
    return BuiltHull{ConvexHullData::from_phys_convex_hull(*result), result->state};
}

}  // namespace

// Conditions are tested in order and the first failure is the one returned.
ConvexCheckStatus check_hull(const ConvexHullData& hull) {
    if (hull.vertices.size() < convex_check::kMinimumHullPoints) return ConvexCheckStatus::PointCountLessThanFour;
    if (hull.triangles.empty()) return ConvexCheckStatus::EmptyTriangles;
    // Written as a negated comparison so that a NaN volume is rejected as well.
    if (!(hull.volume > convex_check::kMinimumVolume)) return ConvexCheckStatus::VolumeTooSmall;
    return ConvexCheckStatus::Success;
}

// Counts as degenerate if there are fewer than four vertices, an extent is not finite or not above
// the minimum, or the scaled box has too little volume. The last test matters because three
// extents that each pass can still multiply to a tiny product.
bool tiny_or_degenerate(const CanonicalMesh& mesh, const std::optional<Vec3f>& scale) {
    if (mesh.vertices.size() < 4) return true;
    const Vec3f e = scaled_bounds(mesh, scale).extent();
    if (!std::isfinite(e[0]) || !std::isfinite(e[1])) return true;
    if (e[0] <= kMinimumExtent || e[1] <= kMinimumExtent || e[2] <= kMinimumExtent || !std::isfinite(e[2])) return true;
    return e[0] * e[1] * e[2] <= convex_check::kMinimumVolume;
}

velor_utils::Result<BuiltHull, std::string> build_convex_hull_from_points(std::span<const Vec3f> points) {
    const std::vector<Vec3> converted = to_vec3(points);
    return built(qchull::from_points(converted, qchull::QuickHullConfig::standard()));
}

// Takes ownership of the hull and moves it into the result if it is usable. box_fallback does not
// change the checks; it selects the label, the diagnostic kind and the result type.
SingleConvexCookResult classify_hull(const CanonicalMesh& mesh, ConvexHullData hull, bool box_fallback,
                                     qchull::ConvexHullConstructState state, diag::CookingDiag& diag) {
    const char* label = box_fallback ? kAabbFallbackLabel : kSingleConvexLabel;
    ConvexCheckStatus status = check_hull(hull);
    if (status == ConvexCheckStatus::Success) {
        // The construction state is consulted only once the geometry has passed, so a geometric
        // failure keeps its own status.
        switch (state) {
            case qchull::ConvexHullConstructState::Success:
                break;
            case qchull::ConvexHullConstructState::FaceCountLimitHit:
                // Hitting the face limit leaves a usable partial hull, so it is recorded but kept.
                diag.record(CookingDiagKind::FaceCountLimitKeptPartial, label, velor_utils::format::quoted(mesh.name));
                break;
            case qchull::ConvexHullConstructState::PointCountLessThanFour:
                status = ConvexCheckStatus::PointCountLessThanFour;
                break;
            default:
                // Any remaining state is reported as too small a volume and makes the hull
                // unusable.
                status = ConvexCheckStatus::VolumeTooSmall;
                break;
        }
    }
    if (status != ConvexCheckStatus::Success) {
        const float extents[3] = {hull.aabb_max[0] - hull.aabb_min[0], hull.aabb_max[1] - hull.aabb_min[1],
                                  hull.aabb_max[2] - hull.aabb_min[2]};
        diag.record(box_fallback ? CookingDiagKind::AabbFallbackIgnored : CookingDiagKind::SingleConvexIgnored, label,
                    velor_utils::format::quoted(mesh.name), hull.vertices.size(), hull.triangles.size(),
                    velor_utils::format::debug(std::span<const float>(extents, 3)),
                    velor_utils::format::debug(hull.volume), kVolumeThresholdText, convex_check::name(status));
        return Unusable{};
    }
    if (box_fallback) return BoxFallback{std::move(hull)};
    return Hull{std::move(hull)};
}

// Cooks the scaled bounding box as a hull. Flat axes are thickened first, so a plane or a single
// point still yields a box with volume.
SingleConvexCookResult build_bound_fallback_hull(const CanonicalMesh& mesh, const Vec3f& scale,
                                                 diag::CookingDiag& diag) {
    ScaledBounds bounds = scaled_bounds(mesh, scale);
    const std::string invalid = fmt::format(kInvalidBounds, velor_utils::format::quoted(mesh.name));
    for (size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(bounds.min[i]) || !std::isfinite(bounds.max[i])) return Error{invalid};
        // An axis thinner than the minimum becomes a slab around its centre: with both ends at 2,
        // it runs from 2 - kSlabHalfThickness to 2 + kSlabHalfThickness.
        if (bounds.max[i] - bounds.min[i] < kMinimumExtent) {
            const float centre = (bounds.min[i] + bounds.max[i]) / 2.0f;
            bounds.min[i] = centre - kSlabHalfThickness;
            bounds.max[i] = centre + kSlabHalfThickness;
        }
        const float extent = bounds.max[i] - bounds.min[i];
        // Finite ends are not enough: their difference can overflow to infinity, and at large
        // coordinates the slab thickness can vanish in rounding and leave an extent of 0.
        if (!(std::isfinite(extent) && extent > 0.0f)) return Error{invalid};
    }
    std::array<Vec3, 8> corners;
    for (size_t c = 0; c < 8; ++c) {
        // Bits 0, 1 and 2 of c choose the maximum on x, y and z, so c = 5 is the corner with max
        // x, min y and max z.
        corners[c] = Vec3{{c & 1 ? bounds.max[0] : bounds.min[0], c & 2 ? bounds.max[1] : bounds.min[1],
                           c & 4 ? bounds.max[2] : bounds.min[2]}};
    }
    auto hull = built(qchull::from_box_corners(corners, qchull::QuickHullConfig::standard()));
    if (!hull) return Error{hull.error()};
    return classify_hull(mesh, std::move(hull->hull), true, hull->state, diag);
}

// The cheap tests on vertex count and bounds run before the points are converted. Each reason for
// leaving this route is recorded before the box is tried, so the diagnostics show why a box was
// used.
SingleConvexCookResult build_single_convex_hull(const CanonicalMesh& mesh, const std::optional<Vec3f>& scale,
                                                diag::CookingDiag& diag) {
    const Vec3f unit_or_scale = scale.value_or(Vec3f{1.0f, 1.0f, 1.0f});
    const std::string quoted = velor_utils::format::quoted(mesh.name);
    if (mesh.vertices.size() > kVertexLimit) {
        diag.record(CookingDiagKind::OversizedConvexInput, quoted, mesh.vertices.size());
        return build_bound_fallback_hull(mesh, unit_or_scale, diag);
    }
    const Vec3f e = scaled_bounds(mesh, scale).extent();
    for (float extent : e.data) {
        // The first bad axis ends the loop, so a mesh is recorded once even if several axes are
        // flat. An infinite or NaN extent also comes this way, and the fallback then returns the
        // error.
        if (!std::isfinite(extent) || extent <= kMinimumExtent) {
            diag.record(CookingDiagKind::DegenerateBoundsAabbFallback, quoted);
            return build_bound_fallback_hull(mesh, unit_or_scale, diag);
        }
    }
    const std::vector<Vec3> points = to_vec3(mesh.vertices);
    const Vec3 s{{unit_or_scale[0], unit_or_scale[1], unit_or_scale[2]}};
    // The points go in unscaled with the scale beside them; scaling them beforehand would apply it
    // twice.
    auto hull = built(qchull::from_scaled_points(points, s, qchull::QuickHullConfig::standard()));
    if (!hull) {
        diag.record(CookingDiagKind::ConvexHullBuildFailed, quoted, hull.error());
        return build_bound_fallback_hull(mesh, unit_or_scale, diag);
    }
    return classify_hull(mesh, std::move(hull->hull), false, hull->state, diag);
}

// The transformed data is canonicalized again because the old bounds no longer fit the moved
// vertices, and the hull builder relies on mesh.bounds. Failure of either step comes back as text.
velor_utils::Result<CanonicalMesh, std::string> transformed_mesh(const CanonicalMesh& mesh, const Matrix3& m) {
    using korvane_scene_descriptor::tools::affine_trans::LinearTransform;
    const korvane_scene_descriptor::mesh::MeshData source{mesh.vertices, mesh.triangles, mesh.texcoord,
                                                          mesh.normal,   mesh.tangents,  mesh.name};
    korvane_scene_descriptor::Mat3 matrix;
    std::copy(m.begin(), m.end(), matrix.data);
    auto transformed = source.try_transform({LinearTransform::from_matrix(matrix), std::nullopt});
    if (!transformed) return velor_utils::error(std::string(transformed.error()));
    auto& data = *transformed;
    auto canonical =
        canonicalize::canonicalize_mesh({std::move(data.vertices), mesh.name, std::move(data.triangles),
                                         std::move(data.texcoord), std::move(data.normal), std::move(data.tangents)});
    if (!canonical) return velor_utils::error(canonical.error().display());
    return std::move(canonical->mesh);
}

SingleConvexCookResult build_single_convex_hull_with_transform(const CanonicalMesh& mesh,
                                                               const std::optional<Matrix3>& matrix,
                                                               diag::CookingDiag& diag) {
    if (!matrix) return build_single_convex_hull(mesh, std::nullopt, diag);
    auto transformed = transformed_mesh(mesh, *matrix);
    if (!transformed) return Error{transformed.error()};
    // The matrix is already baked into the vertices, so no scale is passed on.
    return build_single_convex_hull(*transformed, std::nullopt, diag);
}

}  // namespace velorin_mesh_cooking::toolkit::single_convex
