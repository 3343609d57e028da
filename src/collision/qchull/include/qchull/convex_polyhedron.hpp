#pragma once
// The hull record of mesh cooking: points widened to float64, near
// duplicates removed on a grid, optionally moved to a local origin, hulled
// by quickhull and stored back in float32.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "korvane_math/vec.hpp"
#include "phys_geom/bounding_box.hpp"
#include "qchull/config.hpp"
#include "qchull/quick_hull.hpp"

namespace qchull {

using korvane_math::Vec3;

struct ConvexPolyhedronFace {
    Vec3 centre;   // mean of the face's float32 vertices
    Vec3 normal;   // outward unit normal
    float offset;  // normal·x = offset on the plane, < offset inside
};

struct ConvexPolyhedron {
    std::vector<Vec3> vertices;
    std::vector<ConvexPolyhedronFace> faces;
    std::vector<uint32_t> face_offsets;
    std::vector<uint32_t> face_indices;  // counter-clockwise seen from outside
    std::optional<Vec3> local_origin;    // when present, everything is relative to it
    phys_geom::Aabb3 aabb;
    Vec3 centroid;
    float volume;
    float face_area_sum;  // twice the surface area
    ConvexHullConstructState state;

    std::span<const uint32_t> face(size_t f) const;
};

template <class T>
using PolyhedronResult = velor_utils::Result<T, ConvexHullConstructError>;

// Points of a mesh asset, each scaled component-wise in float32 first.
PolyhedronResult<ConvexPolyhedron> from_scaled_points(std::span<const Vec3> points, const Vec3& scale,
                                                      const QuickHullConfig& options);
// The eight corners of a box.
PolyhedronResult<ConvexPolyhedron> from_box_corners(const std::array<Vec3, 8>& corners, const QuickHullConfig& options);
// An explicit point list.
PolyhedronResult<ConvexPolyhedron> from_points(std::span<const Vec3> points, const QuickHullConfig& options);

// Keeps the first point of every grid cell of size diagonal·1e-7 (a snap, not
// a distance test); all points equal leave the first.
std::vector<Vec3d> dedup_close_points(std::vector<Vec3d> points);

struct ShiftedPoints {
    std::vector<Vec3d> points;
    std::optional<Vec3> origin;  // the float32 box centre that was subtracted
};
ShiftedPoints shift_points_f64(std::span<const Vec3d> points, const QuickHullConfig& options);

PolyhedronResult<ConvexPolyhedron> new_impl(std::span<const Vec3d> points, const QuickHullConfig& options);

// The fan (A1, Ak, Ak+1) of every face in order; windings kept.
std::vector<std::array<uint32_t, 3>> fan_triangulation(const ConvexPolyhedron& polyhedron);

}  // namespace qchull
