#include "velorin_coacd/backend/solid.hpp"

#include <algorithm>
#include <cmath>
#include <map>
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
    if (!closed) return false;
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
    if (!surface.closed || !(cell > 0.0)) return grid;
    const Vec3d extent = surface.box.max - surface.box.min;
    const double cells = (extent.x / cell + 1) * (extent.y / cell + 1) * (extent.z / cell + 1);
    if (cells > double(max_points)) cell *= std::cbrt(cells / double(max_points));
    grid.cell = cell;
    const int64_t nx = std::max<int64_t>(1, int64_t(std::ceil(extent.x / cell)));
    const int64_t ny = std::max<int64_t>(1, int64_t(std::ceil(extent.y / cell)));
    const int64_t nz = std::max<int64_t>(1, int64_t(std::ceil(extent.z / cell)));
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
            // Off-centre so that columns miss the edges of grid-aligned models.
            const double x = surface.box.min.x + (double(i) + 0.5137) * cell;
            const double y = surface.box.min.y + (double(j) + 0.4871) * cell;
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
                    const double z = surface.box.min.z + (double(k) + 0.5) * cell;
                    if (z > hits[h] && z < hits[h + 1]) grid.points.push_back({x, y, z});
                }
            }
        }
    }
    return grid;
}

}  // namespace velorin_coacd::backend
