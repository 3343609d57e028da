/*
 * Turns point lists into float32 hull records and reads faces back out of them. The three entry
 * points differ only in how they widen a point; from_iterator_impl then takes the widened points
 * through dedup_close_points, shift_points_f64 and new_impl, in that order. All geometry up to and
 * including quickhull stays in float64, and new_impl narrows the finished hull. Degenerate input
 * normally still yields a record, told apart by its state, while a failed construction becomes the
 * Degenerate error. fan_triangulation works on a finished record through ConvexPolyhedron::face.
 */
#include "qchull/convex_polyhedron.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "korvane_math/minmax.hpp"
#include "velor_utils/fatal.hpp"

namespace qchull {
namespace {

constexpr double kDedupCellFraction = 1e-7;

// Equality compares all three cell numbers, so two cells whose hashes collide still count as
// different.
struct GridKey {
    int64_t x, y, z;
    friend bool operator==(const GridKey&, const GridKey&) = default;
};

// Multiplicative hash of the three cell integers.
struct GridKeyHash {
    size_t operator()(const GridKey& key) const {
        // The casts to unsigned make negative cell numbers and overflowing products wrap, which
        // signed arithmetic does not allow. The final shift folds high bits into the low ones.
        uint64_t h = static_cast<uint64_t>(key.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(key.y) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<uint64_t>(key.z) * 0x165667B19E3779F9ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Rounds halves away from zero and saturates at the integer range (NaN is 0).
int64_t round_saturating(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // As a double this literal is 2^63, one more than the largest int64_t, so >= catches each
    // value whose cast would be undefined.
    if (rounded >= 9.223372036854775807e18) return std::numeric_limits<int64_t>::max();
    if (rounded <= -9.223372036854775808e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

template <class Widen>
PolyhedronResult<ConvexPolyhedron> from_iterator_impl(size_t count, Widen&& widen, const QuickHullConfig& options) {
    std::vector<Vec3d> points;
    points.reserve(count);
    for (size_t i = 0; i < count; ++i) points.push_back(widen(i));
    points = dedup_close_points(std::move(points));
    ShiftedPoints shifted = shift_points_f64(points, options);
    PolyhedronResult<ConvexPolyhedron> polyhedron = new_impl(shifted.points, options);
    if (!polyhedron) return polyhedron;
    // new_impl leaves local_origin empty, so the origin has to be attached here; without it the
    // shifted vertices could not be placed back.
    polyhedron->local_origin = shifted.origin;
    return polyhedron;
}

// The box of the points, NaN components ignored; minimum from the largest
// finite value down, maximum from its negative up.
std::pair<Vec3d, Vec3d> bounds_of(std::span<const Vec3d> points) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    // The box starts inverted, so the first number on an axis replaces both bounds. An empty list
    // would return it inverted, which is why both callers deal with empty input first.
    Vec3d lo{kLargest, kLargest, kLargest};
    Vec3d hi{-kLargest, -kLargest, -kLargest};
    for (const Vec3d& p : points) {
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = korvane_math::min_ignore_nan(lo[axis], p[axis]);
            hi[axis] = korvane_math::max_ignore_nan(hi[axis], p[axis]);
        }
    }
    return {lo, hi};
}

Vec3d widen(const Vec3& p) { return Vec3d{p[0], p[1], p[2]}; }
Vec3 narrow(const Vec3d& p) {
    return Vec3{{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}};
}

}  // namespace

std::span<const uint32_t> ConvexPolyhedron::face(size_t f) const {
    // A face or offset past the arrays is a broken hull, never a file's fault.
    if (f >= face_offsets.size()) velor_utils::fatal("face index beyond the face offsets");
    const size_t begin = face_offsets[f];
    // The last face has no following offset and ends with the index array: offsets 0, 4, 8 with 12
    // indices give face 2 the range 8 to 12.
    const size_t end = f + 1 < face_offsets.size() ? face_offsets[f + 1] : face_indices.size();
    // Checking the order first matters because end - begin is unsigned and would wrap to a huge
    // count.
    if (begin > end || end > face_indices.size()) velor_utils::fatal("face offset beyond the index array");
    return std::span<const uint32_t>(face_indices).subspan(begin, end - begin);
}

std::vector<Vec3d> dedup_close_points(std::vector<Vec3d> points) {
    if (points.size() < 2) return points;
    const auto [lo, hi] = bounds_of(points);
    const double diagonal = norm(hi - lo);
    // A zero diagonal would give a zero cell size and a division by zero below.
    if (diagonal == 0.0) return {points.front()};
    const double cell = diagonal * kDedupCellFraction;
    std::unordered_set<GridKey, GridKeyHash> seen;
    seen.reserve(points.size());
    std::vector<Vec3d> kept;
    kept.reserve(points.size());
    for (const Vec3d& p : points) {
        // With a diagonal of 2 the cell is 2e-7. Then x = -0.9e-7 and 0.9e-7 both round to cell 0
        // and merge, while 0.9e-7 and 1.1e-7 land in cells 0 and 1 and both stay.
        const GridKey key{round_saturating(p.x / cell), round_saturating(p.y / cell), round_saturating(p.z / cell)};
        if (seen.insert(key).second) kept.push_back(p);
    }
    return kept;
}

ShiftedPoints shift_points_f64(std::span<const Vec3d> points, const QuickHullConfig& options) {
    ShiftedPoints shifted{std::vector<Vec3d>(points.begin(), points.end()), std::nullopt};
    if (!options.shift_to_local_origin) return shifted;
    // An origin is set even without points, so whenever the option is on the result carries one.
    if (points.empty()) {
        shifted.origin = Vec3::zero();
        return shifted;
    }
    const auto [lo, hi] = bounds_of(points);
    // Rounded to float32 first, so the origin is exactly what was subtracted.
    const Vec3 origin = narrow(0.5 * (lo + hi));
    const Vec3d subtracted = widen(origin);
    for (Vec3d& p : shifted.points) p = p - subtracted;
    shifted.origin = origin;
    return shifted;
}

PolyhedronResult<ConvexPolyhedron> new_impl(std::span<const Vec3d> points, const QuickHullConfig& options) {
    HullResult<ConvexHull> hull = build_convex_hull(points, options);
    // Thin box results do not come through here; they arrive as ordinary hulls and are recognised
    // by the state copied below.
    if (!hull) return velor_utils::error(ConvexHullConstructError::Degenerate);
    ConvexPolyhedron out;
    out.vertices.reserve(hull->vertices.size());
    constexpr float kLargest = std::numeric_limits<float>::max();
    out.aabb = phys_geom::Aabb3{Vec3{{kLargest, kLargest, kLargest}}, Vec3{{-kLargest, -kLargest, -kLargest}}};
    for (const Vec3d& v : hull->vertices) {
        // The box is grown from the narrowed vertex, so it encloses exactly the vertices that are
        // stored, not their float64 sources.
        const Vec3 p = narrow(v);
        out.vertices.push_back(p);
        for (size_t axis = 0; axis < 3; ++axis) {
            out.aabb.min[axis] = std::min(out.aabb.min[axis], p[axis]);
            out.aabb.max[axis] = std::max(out.aabb.max[axis], p[axis]);
        }
    }
    out.face_offsets = hull->face_offsets;
    out.face_indices = hull->face_indices;
    out.faces.reserve(out.face_offsets.size());
    for (size_t f = 0; f < out.face_offsets.size(); ++f) {
        Vec3 centre = Vec3::zero();
        const std::span<const uint32_t> indices = out.face(f);
        // The centre is averaged from narrowed vertices while normal and offset are narrowed from
        // the float64 plane, so the centre can lie off the stored plane by rounding.
        for (uint32_t index : indices) centre += out.vertices.at(index);
        centre = (1.0f / static_cast<float>(indices.size())) * centre;
        out.faces.push_back(ConvexPolyhedronFace{centre, narrow(hull->face_normals.at(f)),
                                                 static_cast<float>(hull->face_plane_constants.at(f))});
    }
    out.centroid = narrow(hull->centroid);
    out.volume = static_cast<float>(hull->volume);
    out.face_area_sum = static_cast<float>(hull->face_area_sum);
    out.state = hull->state;
    return out;
}

PolyhedronResult<ConvexPolyhedron> from_scaled_points(std::span<const Vec3> points, const Vec3& scale,
                                                      const QuickHullConfig& options) {
    return from_iterator_impl(
        points.size(),
        [&](size_t i) {
            const Vec3& p = points[i];
            // The product is rounded to float32 before widening. A negative scale needs no winding
            // change, because the hull is built afresh from the mirrored points.
            return widen(Vec3{{p[0] * scale[0], p[1] * scale[1], p[2] * scale[2]}});
        },
        options);
}

PolyhedronResult<ConvexPolyhedron> from_box_corners(const std::array<Vec3, 8>& corners,
                                                    const QuickHullConfig& options) {
    return from_iterator_impl(
        8, [&](size_t i) { return widen(corners[i]); }, options);
}

PolyhedronResult<ConvexPolyhedron> from_points(std::span<const Vec3> points, const QuickHullConfig& options) {
    return from_iterator_impl(
        points.size(), [&](size_t i) { return widen(points[i]); }, options);
}

std::vector<std::array<uint32_t, 3>> fan_triangulation(const ConvexPolyhedron& polyhedron) {
    std::vector<std::array<uint32_t, 3>> triangles;
    for (size_t f = 0; f < polyhedron.face_offsets.size(); ++f) {
        const std::span<const uint32_t> face = polyhedron.face(f);
        // A face of n vertices gives n - 2 triangles: 5, 6, 7, 8 becomes (5, 6, 7) and (5, 7, 8).
        // Writing k + 1 < size avoids an unsigned underflow on an empty face.
        for (size_t k = 1; k + 1 < face.size(); ++k) triangles.push_back({face[0], face[k], face[k + 1]});
    }
    return triangles;
}

}  // namespace qchull
