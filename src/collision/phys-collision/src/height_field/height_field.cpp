/*
 * Builds a grid of height samples centred on the local origin, splits its cells into triangles and
 * casts rays against them. new_basic validates the input and fills the cached data: the overall
 * height range, which compute_aabb turns into a box, and a height band per cell, which raycast
 * uses to pass over cells cheaply. Triangles are not stored; block_triangles derives them from the
 * heights on demand, and both raycast and block_smooth_edges depend on its vertex order. raycast
 * clips the ray to the box, then walks the grid cell by cell from the entry point.
 */
#include "phys_collision/height_field/height_field.hpp"

#include <cmath>
#include <limits>

#include "korvane_math/minmax.hpp"

namespace phys_collision {
namespace {

using korvane_math::max_ignore_nan;
using korvane_math::min_ignore_nan;
using phys_raycast::Ray;
using phys_raycast::RayHit;
using phys_raycast::RayResult;

constexpr float kSqrt2 = 1.4142135f;
constexpr float kParallel = 1e-6f;
// One absolute slack for heights, ray parameters and barycentric coordinates alike; it does not
// scale with the size of the field.
constexpr float kTolerance = 1e-6f;
constexpr float kBarycentricLimit = 1.000001f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Cell index of a grid coordinate, clamped below at 0 and above at last.
uint64_t cell_index(float offset, float cell_size, uint64_t last) {
    // A NaN quotient fails the comparison below and gives 0. With cell size 2 and last 3, offset 5
    // gives cell 2, while offset 11 gives 5, cut to 3.
    const float quotient = std::floor(offset / cell_size);
    const uint64_t index = quotient > 0.0f ? static_cast<uint64_t>(quotient) : 0;
    return std::min(index, last);
}

// Möller–Trumbore with the seam tolerances of the grid: the ray parameter, or none.
std::optional<float> ray_triangle(const Ray& ray, const Triangle& tri, float limit) {
    const Vec3 e1 = tri[1] - tri[0];
    const Vec3 e2 = tri[2] - tri[0];
    const Vec3 p = korvane_math::cross(ray.direction, e2);
    const float det = korvane_math::dot(e1, p);
    // The negated comparisons here and below make NaN count as a miss. The absolute value accepts
    // both sides of the triangle; a determinant near zero means a ray parallel to its plane or a
    // degenerate triangle.
    if (!(std::fabs(det) > kTolerance)) return std::nullopt;
    const Vec3 s = ray.origin - tri[0];
    const float u = korvane_math::dot(s, p) / det;
    // u may fall just outside 0 to 1, so that rounding does not let a ray slip between two
    // triangles that share an edge.
    if (!(u >= -kTolerance && u <= kBarycentricLimit)) return std::nullopt;
    const Vec3 q = korvane_math::cross(s, e1);
    const float v = korvane_math::dot(ray.direction, q) / det;
    if (!(v >= -kTolerance && u + v <= kBarycentricLimit)) return std::nullopt;
    const float t = korvane_math::dot(e2, q) / det;
    if (!(t >= -kTolerance && t <= limit)) return std::nullopt;
    return t;
}

}  // namespace

std::string_view name(HeightFieldConstructError error) {
    // Indexed by the enumerator's value, so the order of the strings has to follow the order of
    // the enum.
    constexpr std::string_view kNames[] = {"InvalidResolution", "InvalidHeightsLength", "InvalidCellSize"};
    return kNames[static_cast<size_t>(error)];
}

velor_utils::Result<HeightField, HeightFieldConstructError> HeightField::new_basic(uint64_t nrows, uint64_t ncols,
                                                                                   std::vector<float> heights,
                                                                                   float cell_size_x,
                                                                                   float cell_size_z) {
    // Only positive finite sizes: NaN and infinity are refused like zero.
    auto valid_size = [](float size) { return size > 0.0f && std::isfinite(size); };
    if (!valid_size(cell_size_x) || !valid_size(cell_size_z)) {
        return velor_utils::error(HeightFieldConstructError::InvalidCellSize);
    }
    // At least one cell is needed. This check must precede the next one, which divides by nrows.
    if (nrows < 2 || ncols < 2) return velor_utils::error(HeightFieldConstructError::InvalidResolution);
    // The division detects a product that would wrap around in 64 bits, which could otherwise
    // match a short heights array by accident.
    if (ncols > std::numeric_limits<uint64_t>::max() / nrows || heights.size() != nrows * ncols) {
        return velor_utils::error(HeightFieldConstructError::InvalidHeightsLength);
    }
    HeightField field;
    // The extremes start inverted so that the first sample that is not NaN replaces both.
    field.max_height = -std::numeric_limits<float>::max();
    field.min_height = std::numeric_limits<float>::max();
    for (float h : heights) {
        field.max_height = max_ignore_nan(field.max_height, h);
        field.min_height = min_ignore_nan(field.min_height, h);
    }
    // One entry per cell, row by row with a stride of ncols - 1 rather than ncols; raycast indexes
    // it the same way. These bands and the two extremes are snapshots, so a later change to a
    // height would require computing them again.
    field.cell_bounds.reserve((nrows - 1) * (ncols - 1));
    for (uint64_t r = 0; r + 1 < nrows; ++r) {
        for (uint64_t c = 0; c + 1 < ncols; ++c) {
            const float corners[4] = {heights[r * ncols + c], heights[r * ncols + c + 1], heights[(r + 1) * ncols + c],
                                      heights[(r + 1) * ncols + c + 1]};
            CellBounds bounds{corners[0], corners[0]};
            for (float h : corners) {
                bounds.min = min_ignore_nan(bounds.min, h);
                bounds.max = max_ignore_nan(bounds.max, h);
            }
            field.cell_bounds.push_back(bounds);
        }
    }
    // Moved only now, because the loops above still read the parameter.
    field.heights = std::move(heights);
    field.ncols = ncols;
    field.nrows = nrows;
    field.cell_size_x = cell_size_x;
    field.cell_size_z = cell_size_z;
    // Samples span one cell fewer than their count: 5 columns of size 2 reach from -4 to 4.
    field.half_size_x = static_cast<float>(ncols - 1) * cell_size_x * 0.5f;
    field.half_size_z = static_cast<float>(nrows - 1) * cell_size_z * 0.5f;
    return field;
}

std::optional<std::pair<Triangle, Triangle>> HeightField::get_triangles(uint64_t col, uint64_t row) const {
    // The last column and the last row hold samples but start no cell, so with 5 columns the
    // highest valid col is 3.
    if (col + 1 >= ncols || row + 1 >= nrows) return std::nullopt;
    return block_triangles(col, row, col + 1, row + 1);
}

// Builds the two triangles over a rectangle of samples, reading heights at its four corners only,
// so samples inside a larger block are ignored. The diagonal runs from (col_end, row) to (col,
// row_end). The vertex order matters: cross(c - a, b - a) points toward +y for both triangles, and
// the edge bits of block_smooth_edges refer to it.
std::pair<Triangle, Triangle> HeightField::block_triangles(uint64_t col, uint64_t row, uint64_t col_end,
                                                           uint64_t row_end) const {
    const float x0 = static_cast<float>(col) * cell_size_x - half_size_x;
    const float x1 = static_cast<float>(col_end) * cell_size_x - half_size_x;
    const float z0 = static_cast<float>(row) * cell_size_z - half_size_z;
    const float z1 = static_cast<float>(row_end) * cell_size_z - half_size_z;
    const Vec3 p00{{x0, height(row, col), z0}};
    const Vec3 p10{{x1, height(row, col_end), z0}};
    const Vec3 p01{{x0, height(row_end, col), z1}};
    const Vec3 p11{{x1, height(row_end, col_end), z1}};
    return std::make_pair(Triangle{p00, p10, p01}, Triangle{p01, p10, p11});
}

// Returns one edge mask per triangle, with bit 0 for a→b, bit 1 for b→c and bit 2 for c→a. A set
// bit means that the normals on both sides of the edge differ by no more than the angle behind
// kSmoothEdgeCosine. Edges on the border of the field have no neighbour and keep their bit clear.
std::pair<uint32_t, uint32_t> HeightField::block_smooth_edges(uint64_t col, uint64_t row, uint64_t col_end,
                                                              uint64_t row_end) const {
    auto unit_normal = [](const Triangle& t) {
        const Vec3 n = korvane_math::cross(t[2] - t[0], t[1] - t[0]);
        return (1.0f / korvane_math::norm(n)) * n;
    };
    auto smooth = [&](const Triangle& t, const Triangle& across) {
        return korvane_math::dot(unit_normal(t), unit_normal(across)) >= kSmoothEdgeCosine;
    };
    const auto [first, second] = block_triangles(col, row, col_end, row_end);
    // The diagonal (first's b→c, second's a→b) joins the block's own two triangles.
    uint32_t first_edges = smooth(first, second) ? 0b010u : 0u;
    // The test is symmetric, so the diagonal's result is reused under the second triangle's
    // numbering.
    uint32_t second_edges = first_edges != 0 ? 0b001u : 0u;
    const uint64_t columns = col_end - col, rows = row_end - row;
    // first's a→b lies on the block below (its second triangle's c→a), first's
    // c→a on the block to the left (its second's b→c); second's b→c on the
    // block to the right, second's c→a on the block above (their first triangles).
    if (row > 0 && smooth(first, block_triangles(col, row - std::min(rows, row), col_end, row).second)) {
        first_edges |= 0b001u;
    }
    if (col > 0 && smooth(first, block_triangles(col - std::min(columns, col), row, col, row_end).second)) {
        first_edges |= 0b100u;
    }
    if (col_end + 1 < ncols &&
        smooth(second, block_triangles(col_end, row, std::min(col_end + columns, ncols - 1), row_end).first)) {
        second_edges |= 0b010u;
    }
    if (row_end + 1 < nrows &&
        smooth(second, block_triangles(col, row_end, col_end, std::min(row_end + rows, nrows - 1)).first)) {
        second_edges |= 0b100u;
    }
    return {first_edges, second_edges};
}

Aabb3 HeightField::compute_aabb() const {
    return Aabb3{Vec3{{-half_size_x, min_height, -half_size_z}}, Vec3{{half_size_x, max_height, half_size_z}}};
}

RadiusAndExpansion HeightField::max_radius_and_max_angular_expansion() const {
    const float width = static_cast<float>(ncols - 1) * cell_size_x;
    const float radius = max_ignore_nan(width * kSqrt2 * 0.5f, max_height);
    return RadiusAndExpansion{radius, radius - min_ignore_nan(width, max_height)};
}

// Returns the nearest hit, with distance as the ray parameter, which is a length only if the
// direction has unit length. With skip_inside, hits at the ray's start are ignored.
RayResult HeightField::raycast(const Ray& ray, bool skip_inside, float max_distance) const {
    const Vec3& o = ray.origin;
    const Vec3& d = ray.direction;
    const Aabb3 box = compute_aabb();
    float t_near = 0.0f;
    float t_far = max_distance;
    for (size_t axis = 0; axis < 3; ++axis) {
        // Dividing by a component this small would be unstable. The ray instead has to start
        // between the two faces, and the axis then puts no limit on the interval.
        if (std::fabs(d[axis]) <= kParallel) {
            if (o[axis] < box.min[axis] || o[axis] > box.max[axis]) return std::nullopt;
            continue;
        }
        const float t1 = (box.min[axis] - o[axis]) / d[axis];
        const float t2 = (box.max[axis] - o[axis]) / d[axis];
        t_near = max_ignore_nan(t_near, std::min(t1, t2));
        t_far = min_ignore_nan(t_far, std::max(t1, t2));
    }
    if (t_near > t_far) return std::nullopt;

    const Vec3 entry = ray.point_at(t_near);
    // A ray that enters exactly on the far border, or is rounded past it, is clamped into the last
    // cell.
    int64_t col = static_cast<int64_t>(cell_index(std::max(entry[0] + half_size_x, 0.0f), cell_size_x, ncols - 2));
    int64_t row = static_cast<int64_t>(cell_index(entry[2] + half_size_z, cell_size_z, nrows - 2));

    // Two-dimensional walk over the columns (x) and rows (z) the ray crosses.
    struct AxisWalk {
        // These defaults describe an axis along which the ray does not move: an infinite next is
        // never the smaller one, so no step is taken on it.
        int64_t step = 0;
        float next = kInfinity;
        float spacing = kInfinity;
    };
    auto walk_of = [&](size_t axis, int64_t cell, float cell_size, float half_size) {
        AxisWalk walk;
        if (std::fabs(d[axis]) <= kParallel) return walk;
        walk.step = d[axis] > 0.0f ? 1 : -1;
        // The face through which the ray leaves the cell: the upper one when moving up, the lower
        // one when moving down. For cell 2 of size 1 in a field of half size 4, that is -1 or -2.
        const float far_face = static_cast<float>(cell + (walk.step > 0 ? 1 : 0)) * cell_size - half_size;
        // Measured from the ray's origin, not from the entry point, so that it can be compared
        // directly with hit distances and t_far.
        walk.next = (far_face - o[axis]) / d[axis];
        walk.spacing = cell_size / std::fabs(d[axis]);
        return walk;
    };
    AxisWalk x = walk_of(0, col, cell_size_x, half_size_x);
    AxisWalk z = walk_of(2, row, cell_size_z, half_size_z);

    std::optional<RayHit> best;
    for (;;) {
        const float t_exit = std::min(x.next, z.next);
        const CellBounds& bounds = cell_bounds[static_cast<size_t>(row) * (ncols - 1) + static_cast<size_t>(col)];
        const float band_lo = bounds.min - kTolerance;
        const float band_hi = bounds.max + kTolerance;
        bool test = false;
        if (std::fabs(d[1]) <= kParallel) {
            test = o[1] >= band_lo && o[1] <= band_hi;
        } else {
            const float t_a = (band_lo - o[1]) / d[1];
            const float t_b = (band_hi - o[1]) / d[1];
            const float lo = std::min(t_a, t_b);
            const float hi = std::max(t_a, t_b);
            // A coarse filter that may let a cell through needlessly, since it does not check when
            // the ray entered the cell. The triangle test decides.
            test = lo <= std::min({hi, t_exit, t_far}) + kTolerance;
        }
        if (test) {
            // Always holds a value, since col and row are kept inside the cell range by the clamp
            // above and the check at the end of the loop.
            const auto triangles = get_triangles(static_cast<uint64_t>(col), static_cast<uint64_t>(row));
            for (const Triangle& tri : {triangles->first, triangles->second}) {
                const float limit = (best ? best->distance : max_distance) + kTolerance;
                const std::optional<float> t = ray_triangle(ray, tri, limit);
                if (!t) continue;
                if (skip_inside && !(*t > kTolerance)) continue;
                // Hits within the tolerance of the start, including slightly negative ones, are
                // reported as exactly 0.
                const float distance = *t > kTolerance ? *t : 0.0f;
                Vec3 normal = korvane_math::cross(tri[2] - tri[0], tri[1] - tri[0]);
                normal = (1.0f / korvane_math::norm(normal)) * normal;
                // The normal is turned against the ray, so a hit from below reports a downward
                // normal.
                if (korvane_math::dot(normal, d) > 0.0f) normal = -normal;
                if (!best || distance < best->distance) best = RayHit{distance, normal};
            }
        }
        // A hit before the cell's exit cannot be beaten by a later cell. An infinite exit means
        // that the ray runs along y and stays in this one cell.
        if ((best && best->distance + kTolerance <= t_exit) || !std::isfinite(t_exit)) return best;
        if (max_distance < t_exit) return best;
        // The ray passes through a grid corner, so both axes step together. Stepping one at a time
        // would visit a cell that is only touched at its corner.
        if (std::fabs(x.next - z.next) <= kTolerance) {
            col += x.step;
            row += z.step;
            x.next += x.spacing;
            z.next += z.spacing;
        } else if (x.next < z.next) {
            col += x.step;
            x.next += x.spacing;
        } else {
            row += z.step;
            z.next += z.spacing;
        }
        if (col < 0 || row < 0 || col >= static_cast<int64_t>(ncols - 1) || row >= static_cast<int64_t>(nrows - 1)) {
            return best;
        }
    }
}

}  // namespace phys_collision
