#include "velorin_coacd/backend/solid.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace velorin_coacd::backend {

using qchull::cross;
using qchull::dot;

namespace {

// Closedness over welded positions: files often repeat a vertex per face.
bool is_closed(const std::vector<Vec3d>& vertices, const std::vector<std::array<int, 3>>& triangles) {
    std::map<std::tuple<double, double, double>, int> weld;
    std::vector<int> id(vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v)
        id[v] = weld.emplace(std::make_tuple(vertices[v].x, vertices[v].y, vertices[v].z), int(weld.size()))
                    .first->second;
    std::map<std::pair<int, int>, int> directed;
    for (const auto& t : triangles) {
        for (int e = 0; e < 3; ++e) {
            const int a = id[size_t(t[e])], b = id[size_t(t[(e + 1) % 3])];
            if (a == b) return false;
            if (++directed[{a, b}] > 1) return false;
        }
    }
    for (const auto& [edge, count] : directed) {
        auto opposite = directed.find({edge.second, edge.first});
        if (opposite == directed.end() || opposite->second != count) return false;
    }
    return !triangles.empty();
}

// An open surface gets its inside from the generalised winding number
// (Jacobson et al. 2013): the solid angle its triangles subtend at the point
// over 4π. Inside a closed surface it is ±1; a box with a missing face still
// gives at least ½ everywhere inside. Each point costs one pass over the
// triangles, so the grid of an open surface keeps to this many evaluations.
constexpr double kWindingEvaluations = 2.0e7;
constexpr double kInsideWinding = 0.5;

// Solid angle of triangle abc seen from p (Van Oosterom and Strackee 1983), signed by its winding.
double solid_angle(const Vec3d& p, const std::array<Vec3d, 3>& t) {
    const Vec3d a = t[0] - p, b = t[1] - p, c = t[2] - p;
    const double la = qchull::norm(a), lb = qchull::norm(b), lc = qchull::norm(c);
    const double numerator = dot(a, cross(b, c));
    const double denominator = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
    return 2.0 * std::atan2(numerator, denominator);
}

// Either winding of the triangles counts: files wind their faces both ways.
bool inside_by_winding(const Surface& surface, const Vec3d& p) {
    double total = 0.0;
    for (size_t t = 0; t < surface.triangles.size(); ++t) total += solid_angle(p, surface.corners(t));
    return std::abs(total) / (4.0 * std::numbers::pi) >= kInsideWinding;
}

// Cells of edge `cell` over the box, grown until there are at most max_points of them.
struct GridShape {
    double cell = 0.0;
    int64_t nx = 1, ny = 1, nz = 1;
};
GridShape grid_shape(const Box& box, double cell, double max_points) {
    const Vec3d extent = box.max - box.min;
    const double cells = (extent.x / cell + 1) * (extent.y / cell + 1) * (extent.z / cell + 1);
    if (cells > max_points) cell *= std::cbrt(cells / max_points);
    return {cell, std::max<int64_t>(1, int64_t(std::ceil(extent.x / cell))),
            std::max<int64_t>(1, int64_t(std::ceil(extent.y / cell))),
            std::max<int64_t>(1, int64_t(std::ceil(extent.z / cell)))};
}

// Off-centre in x and y so that columns miss the edges of grid-aligned models.
Vec3d cell_centre(const Box& box, double cell, int64_t i, int64_t j, int64_t k) {
    return {box.min.x + (double(i) + 0.5137) * cell, box.min.y + (double(j) + 0.4871) * cell,
            box.min.z + (double(k) + 0.5) * cell};
}

InteriorGrid open_interior_grid(const Surface& surface, double cell, size_t max_points) {
    const double budget = kWindingEvaluations / double(std::max<size_t>(surface.triangles.size(), 1));
    const GridShape shape = grid_shape(surface.box, cell, std::min(double(max_points), std::max(budget, 1.0)));
    InteriorGrid grid;
    grid.cell = shape.cell;
    for (int64_t j = 0; j < shape.ny; ++j)
        for (int64_t i = 0; i < shape.nx; ++i)
            for (int64_t k = 0; k < shape.nz; ++k) {
                const Vec3d p = cell_centre(surface.box, shape.cell, i, j, k);
                if (inside_by_winding(surface, p)) grid.points.push_back(p);
            }
    return grid;
}

}  // namespace

Surface::Surface(std::span<const double> flat_vertices, std::span<const int> flat_triangles) {
    vertices.resize(flat_vertices.size() / 3);
    for (size_t v = 0; v < vertices.size(); ++v) {
        vertices[v] = {flat_vertices[3 * v], flat_vertices[3 * v + 1], flat_vertices[3 * v + 2]};
        box.add(vertices[v]);
    }
    triangles.resize(flat_triangles.size() / 3);
    for (size_t t = 0; t < triangles.size(); ++t)
        triangles[t] = {flat_triangles[3 * t], flat_triangles[3 * t + 1], flat_triangles[3 * t + 2]};
    closed = is_closed(vertices, triangles);
}

std::array<Vec3d, 3> Surface::corners(size_t t) const {
    const auto& tri = triangles[t];
    return {vertices[size_t(tri[0])], vertices[size_t(tri[1])], vertices[size_t(tri[2])]};
}

bool Surface::contains(const Vec3d& p) const {
    if (!closed) return inside_by_winding(*this, p);
    // A direction no axis-aligned model edge or face is parallel to.
    const Vec3d dir{0.5773502691896258, 0.5773502691896258 + 1.7e-4, 0.5773502691896258 - 2.3e-4};
    int crossings = 0;
    for (size_t t = 0; t < triangles.size(); ++t) {
        const auto [a, b, c] = corners(t);
        const Vec3d e1 = b - a, e2 = c - a;
        const Vec3d h = cross(dir, e2);
        const double det = dot(e1, h);
        if (std::abs(det) < 1e-300) continue;
        const Vec3d s = p - a;
        const double u = dot(s, h) / det;
        if (u < 0.0 || u > 1.0) continue;
        const Vec3d q = cross(s, e1);
        const double v = dot(dir, q) / det;
        if (v < 0.0 || u + v > 1.0) continue;
        if (dot(e2, q) / det > 0.0) ++crossings;
    }
    return crossings % 2 == 1;
}

InteriorGrid interior_grid(const Surface& surface, double cell, size_t max_points) {
    InteriorGrid grid;
    if (!(cell > 0.0) || surface.triangles.empty()) return grid;
    if (!surface.closed) return open_interior_grid(surface, cell, max_points);
    const GridShape shape = grid_shape(surface.box, cell, double(max_points));
    cell = shape.cell;
    grid.cell = cell;
    const int64_t nx = shape.nx, ny = shape.ny, nz = shape.nz;
    // Columns along z: bucket the triangles by the columns their xy box covers.
    std::vector<std::vector<uint32_t>> columns(size_t(nx * ny));
    for (size_t t = 0; t < surface.triangles.size(); ++t) {
        const auto c = surface.corners(t);
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (const Vec3d& p : c)
            for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        const int64_t i0 = std::clamp<int64_t>(int64_t((lo[0] - surface.box.min.x) / cell), 0, nx - 1);
        const int64_t i1 = std::clamp<int64_t>(int64_t((hi[0] - surface.box.min.x) / cell), 0, nx - 1);
        const int64_t j0 = std::clamp<int64_t>(int64_t((lo[1] - surface.box.min.y) / cell), 0, ny - 1);
        const int64_t j1 = std::clamp<int64_t>(int64_t((hi[1] - surface.box.min.y) / cell), 0, ny - 1);
        for (int64_t j = j0; j <= j1; ++j)
            for (int64_t i = i0; i <= i1; ++i) columns[size_t(j * nx + i)].push_back(uint32_t(t));
    }
    std::vector<double> hits;
    for (int64_t j = 0; j < ny; ++j) {
        for (int64_t i = 0; i < nx; ++i) {
            const double x = cell_centre(surface.box, cell, i, j, 0).x;
            const double y = cell_centre(surface.box, cell, i, j, 0).y;
            hits.clear();
            for (uint32_t t : columns[size_t(j * nx + i)]) {
                const auto [a, b, c] = surface.corners(t);
                const double d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
                if (std::abs(d) < 1e-300) continue;
                const double u = ((b.x - x) * (c.y - y) - (c.x - x) * (b.y - y)) / d;
                const double v = ((c.x - x) * (a.y - y) - (a.x - x) * (c.y - y)) / d;
                const double w = 1.0 - u - v;
                if (u < 0.0 || v < 0.0 || w < 0.0) continue;
                hits.push_back(u * a.z + v * b.z + w * c.z);
            }
            if (hits.size() % 2 != 0) continue;  // grazing column: skip rather than guess
            std::sort(hits.begin(), hits.end());
            for (size_t h = 0; h + 1 < hits.size(); h += 2) {
                for (int64_t k = 0; k < nz; ++k) {
                    const double z = cell_centre(surface.box, cell, i, j, k).z;
                    if (z > hits[h] && z < hits[h + 1]) grid.points.push_back({x, y, z});
                }
            }
        }
    }
    return grid;
}

}  // namespace velorin_coacd::backend
