#pragma once
// One convex hull per mesh, and the hull of its bounding box (the box
// fallback) for meshes too large, too thin or too small to hull; every
// fallback and rejection is recorded in the cooking diagnostics.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "qchull/config.hpp"
#include "velor_utils/result.hpp"
#include "velorin_mesh_cooking/convex.hpp"
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"
#include "velorin_mesh_cooking/toolkit/convex_check.hpp"
#include "velorin_mesh_cooking/toolkit/diag.hpp"

namespace velorin_mesh_cooking::toolkit::single_convex {

using canonical_mesh::CanonicalMesh;
using canonical_mesh::Vec3f;
using convex::ConvexHullData;

inline constexpr size_t kVertexLimit = 1'000'000;
inline constexpr float kMinimumExtent = 0.001f;
inline constexpr float kSlabHalfThickness = 0.0005f;
inline constexpr char kVolumeThresholdText[] = "0.0000001";
inline constexpr char kHullFailed[] = "convex hull construction failed: {}";
inline constexpr char kInvalidBounds[] = "mesh {} has invalid bounds";
inline constexpr char kSingleConvexLabel[] = "single convex";
inline constexpr char kAabbFallbackLabel[] = "AABB fallback";

using Matrix3 = std::array<float, 9>;  // row major

struct Hull {
    ConvexHullData hull;
};
struct BoxFallback {
    ConvexHullData hull;
};
struct Unusable {};
struct Error {
    std::string message;
};
using SingleConvexCookResult = std::variant<Hull, BoxFallback, Unusable, Error>;

struct BuiltHull {
    ConvexHullData hull;
    qchull::ConvexHullConstructState state;
};

// True when the mesh should get only the box fallback.
bool tiny_or_degenerate(const CanonicalMesh& mesh, const std::optional<Vec3f>& scale);

SingleConvexCookResult build_single_convex_hull(const CanonicalMesh& mesh, const std::optional<Vec3f>& scale,
                                                diag::CookingDiag& diag);

SingleConvexCookResult build_bound_fallback_hull(const CanonicalMesh& mesh, const Vec3f& scale,
                                                 diag::CookingDiag& diag);

SingleConvexCookResult build_single_convex_hull_with_transform(const CanonicalMesh& mesh,
                                                               const std::optional<Matrix3>& matrix,
                                                               diag::CookingDiag& diag);

// The mesh's data mapped by the matrix and canonicalised again, name kept.
velor_utils::Result<CanonicalMesh, std::string> transformed_mesh(const CanonicalMesh& mesh, const Matrix3& matrix);

velor_utils::Result<BuiltHull, std::string> build_convex_hull_from_points(std::span<const Vec3f> points);

SingleConvexCookResult classify_hull(const CanonicalMesh& mesh, ConvexHullData hull, bool box_fallback,
                                     qchull::ConvexHullConstructState state, diag::CookingDiag& diag);

// The verdict on a hull by its own measures, before the builder's state.
convex_check::ConvexCheckStatus check_hull(const ConvexHullData& hull);

}  // namespace velorin_mesh_cooking::toolkit::single_convex
