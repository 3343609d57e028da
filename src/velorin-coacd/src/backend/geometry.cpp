/*
 * Grows boxes, clips polygons, intersects planes, draws random points on triangles and answers
 * nearest-point queries. Sampling takes all its randomness from the caller's generator, so the
 * order of calls decides the points. The grid constructor sorts its points by cell into one array,
 * and queries then search outward from the query's cell using the same box, cell size and
 * dimensions.
 */
#include "velorin_coacd/backend/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorin_coacd::backend {

using qchull::cross;
using qchull::dot;

void Box::add(const Vec3d& p) {
    for (int a = 0; a < 3; ++a) {
        min[a] = std::min(min[a], p[a]);
        max[a] = std::max(max[a], p[a]);
    }
}

double Box::diagonal() const { return empty() ? 0.0 : qchull::norm(max - min); }

// Walks the edges once, keeping corners at distance zero or below and adding a point where an edge
// strictly crosses the plane. A corner exactly on the plane is kept once, since the strict tests
// add no crossing for it. The output is cleared first, so the input must not view the same vector.
void clip_polygon(std::span<const Vec3d> polygon, const HalfSpace& plane, std::vector<Vec3d>& inside) {
    inside.clear();
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec3d& a = polygon[i];
        const Vec3d& b = polygon[(i + 1) % n];
        const double da = plane.distance(a);
        const double db = plane.distance(b);
        if (da <= 0.0) inside.push_back(a);
        if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
            // Distances -1 and 3 give t = -1 / -4 = 0.25, a quarter of the way from a to b.
            // Opposite signs keep the divisor from being zero.
            const double t = da / (da - db);
            inside.push_back(a + t * (b - a));
        }
    }
}

// Solves normal · x = offset for the three planes by Cramer's rule. The determinant nears zero
// when two planes are almost parallel or all three share a direction; out is then left untouched.
bool intersect_planes(const HalfSpace& a, const HalfSpace& b, const HalfSpace& c, Vec3d& out) {
    const Vec3d bc = cross(b.normal, c.normal);
    const double det = dot(a.normal, bc);
    if (std::abs(det) < 1e-9) return false;
    const Vec3d ca = cross(c.normal, a.normal);
    const Vec3d ab = cross(a.normal, b.normal);
    out = (1.0 / det) * (a.offset * bc + b.offset * ca + c.offset * ab);
    return true;
}

// SplitMix64: the state steps by an odd constant, so it visits all 2^64 values before repeating,
// and the shifts and multiplications scramble it.
uint64_t Random::next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void sample_triangles(std::span<const std::array<Vec3d, 3>> triangles, size_t count, Random& random,
                      std::vector<Vec3d>& out) {
    // Running area totals: areas 1 and 3 give 1 and 4, so a pick of 0.5 lands in the first
    // triangle and 2.5 in the second.
    std::vector<double> cumulative(triangles.size());
    double total = 0.0;
    for (size_t t = 0; t < triangles.size(); ++t) {
        const auto& [a, b, c] = triangles[t];
        total += 0.5 * qchull::norm(cross(b - a, c - a));
        cumulative[t] = total;
    }
    // Covers an empty list, zero total area and NaN; nothing is appended.
    if (!(total > 0.0)) return;
    for (size_t s = 0; s < count; ++s) {
        const double pick = random.uniform() * total;
        const size_t t = size_t(std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
        // The clamp guards against a pick that rounds up to the total, where upper_bound returns
        // the end.
        const auto& [a, b, c] = triangles[std::min(t, triangles.size() - 1)];
        // The square root evens out the density: the part of the triangle within fraction r1 of
        // corner a has area r1 squared, so without it points would crowd around a.
        const double r1 = std::sqrt(random.uniform());
        const double r2 = random.uniform();
        out.push_back((1.0 - r1) * a + (r1 * (1.0 - r2)) * b + (r1 * r2) * c);
    }
}

NearestPointGrid::NearestPointGrid(std::span<const Vec3d> points, double cell) : cell_(cell) {
    for (const Vec3d& p : points) box_.add(p);
    // No cells are built here; nearest_distance checks for this case before it reads any cell.
    if (points.empty()) return;
    // Keep the grid near one cell per point however thin the set is.
    const Vec3d extent = box_.max - box_.min;
    const double volume_cells = std::max(1.0, (extent.x / cell + 1) * (extent.y / cell + 1) * (extent.z / cell + 1));
    // Ten points aim for 104 cells; an estimate of 832 is 8 times that, so the cell edge doubles.
    if (volume_cells > 4.0 * double(points.size()) + 64.0) cell_ *= std::cbrt(volume_cells / (4.0 * points.size() + 64));
    for (int a = 0; a < 3; ++a) dims_[a] = std::max<int64_t>(1, int64_t(std::floor(extent[a] / cell_)) + 1);
    const size_t cells = size_t(dims_[0] * dims_[1] * dims_[2]);
    std::vector<uint32_t> counts(cells + 1, 0);
    std::vector<size_t> of_point(points.size());
    for (size_t p = 0; p < points.size(); ++p) {
        int64_t ijk[3];
        for (int a = 0; a < 3; ++a)
            ijk[a] = std::clamp<int64_t>(int64_t((points[p][a] - box_.min[a]) / cell_), 0, dims_[a] - 1);
        of_point[p] = cell_index(ijk[0], ijk[1], ijk[2]);
        // Counting one slot late lets the prefix sum below yield start offsets: cells holding 2, 0
        // and 1 points become 0, 2, 2, 3.
        ++counts[of_point[p] + 1];
    }
    for (size_t c = 0; c < cells; ++c) counts[c + 1] += counts[c];
    // Copied before the last loop, which advances counts as write cursors and would spoil the
    // offsets.
    cell_start_ = counts;
    points_.resize(points.size());
    for (size_t p = 0; p < points.size(); ++p) points_[counts[of_point[p]]++] = points[p];
}

size_t NearestPointGrid::cell_index(int64_t i, int64_t j, int64_t k) const {
    return size_t((k * dims_[1] + j) * dims_[0] + i);
}

double NearestPointGrid::nearest_distance(const Vec3d& q) const {
    if (points_.empty()) return std::numeric_limits<double>::infinity();
    int64_t centre[3];
    for (int a = 0; a < 3; ++a) {
        const double local = (q[a] - box_.min[a]) / cell_;
        centre[a] = std::clamp<int64_t>(int64_t(std::floor(local)), 0, dims_[a] - 1);
    }
    double best2 = std::numeric_limits<double>::infinity();
    const int64_t max_ring = std::max({dims_[0], dims_[1], dims_[2]});
    for (int64_t ring = 0; ring <= max_ring; ++ring) {
        // Points not yet seen lie ring or more cells from q's (clamped) cell,
        // so at least ring - 1 cells away.
        const double reach = double(ring - 1) * cell_;
        // With cell size 1, a best squared distance of 0.8 stops at ring 2, where reach is 1.
        if (ring > 1 && best2 <= reach * reach) break;
        for (int64_t k = centre[2] - ring; k <= centre[2] + ring; ++k) {
            if (k < 0 || k >= dims_[2]) continue;
            for (int64_t j = centre[1] - ring; j <= centre[1] + ring; ++j) {
                if (j < 0 || j >= dims_[1]) continue;
                // Only the surface of the cube of cells is visited, as earlier rings covered its
                // interior.
                const bool shell_jk = std::abs(k - centre[2]) == ring || std::abs(j - centre[1]) == ring;
                for (int64_t i = centre[0] - ring; i <= centre[0] + ring; ++i) {
                    if (i < 0 || i >= dims_[0]) continue;
                    if (!shell_jk && std::abs(i - centre[0]) != ring) continue;
                    const size_t c = cell_index(i, j, k);
                    for (uint32_t p = cell_start_[c]; p < cell_start_[c + 1]; ++p) {
                        const Vec3d d = points_[p] - q;
                        best2 = std::min(best2, dot(d, d));
                    }
                }
            }
        }
    }
    return std::sqrt(best2);
}

}  // namespace velorin_coacd::backend
