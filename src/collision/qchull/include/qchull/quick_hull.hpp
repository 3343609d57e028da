#pragma once
// Quickhull: the convex hull of float64 points.
//
// An initial tetrahedron of extreme points, outside sets per face, repeated
// addition of the farthest outside point through a horizon search, new
// triangles over the horizon and merging of faces that are not clearly
// convex. Fewer than four points, or points on a point, line or plane, give a
// thin box around them instead (state PointCountLessThanFour or
// VolumeTooSmall); only a broken construction is an error.

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "qchull/config.hpp"
#include "qchull/half_edge_mesh.hpp"
#include "velor_utils/result.hpp"

namespace qchull {

struct ConvexHull {
    std::optional<Vec3d> shift;  // always absent here
    std::vector<Vec3d> vertices;
    std::vector<uint32_t> face_offsets;
    std::vector<uint32_t> face_indices;  // counter-clockwise seen from outside
    std::vector<Vec3d> face_normals;
    std::vector<double> face_plane_constants;
    Vec3d centroid;
    double volume = 0.0;
    double face_area_sum = 0.0;  // twice the surface area
    ConvexHullConstructState state = ConvexHullConstructState::Success;
};

// The construction failed (broken horizon or topology, or a failed fallback).
struct QuickHullFailure {};

template <class T>
using HullResult = velor_utils::Result<T, QuickHullFailure>;

// Per axis the first point with the smallest and with the largest coordinate.
struct ExtremePoints {
    size_t min[3] = {0, 0, 0};
    size_t max[3] = {0, 0, 0};
};
ExtremePoints extreme_points(std::span<const Vec3d> points);

struct Tolerances {
    double distance;
    double coplanar;
    double outside;
};
// From the extreme coordinates when auto_tolerance is set, else the options.
Tolerances tolerances_for(std::span<const Vec3d> points, const QuickHullConfig& options);
// max((M + min(M·√3, S)·3·1.01)·2^−52, 2^−52) for the per-axis magnitudes m.
double auto_tolerance(const Vec3d& magnitudes);

struct BuiltFaces {
    ConvexFinalFaces mesh;
    ConvexHullConstructState state;  // Success or FaceCountLimitHit
};
using FaceBuild = std::variant<BuiltFaces, ConvexHullConstructState>;  // mesh, or an early state

HullResult<FaceBuild> build_convex_face(std::span<const Vec3d> points, const QuickHullConfig& options);

HullResult<ConvexHull> build_convex_hull(std::span<const Vec3d> points, const QuickHullConfig& options);

// The eight corners (x fastest) of the thin box around degenerate points.
std::vector<Vec3d> fallback_box_corners(std::span<const Vec3d> points, const QuickHullConfig& options);

}  // namespace qchull
