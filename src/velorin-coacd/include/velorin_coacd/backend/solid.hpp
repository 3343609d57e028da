#pragma once
// The input surface as the decomposition sees it: its triangles, whether it
// bounds a solid, points inside that solid on a regular grid, and an
// inside test for single points. A closed surface's inside is the parity of
// ray crossings; an open one's (a box with a missing face, a scan with
// holes) is where its winding number reaches ½.

#include <array>
#include <span>
#include <vector>

#include "velorin_coacd/backend/geometry.hpp"

namespace velorin_coacd::backend {

struct Surface {
    std::vector<Vec3d> vertices;
    std::vector<std::array<int, 3>> triangles;
    Box box;
    bool closed = false;  // every edge shared by exactly two oppositely wound triangles

    Surface(std::span<const double> flat_vertices, std::span<const int> flat_triangles);
    std::array<Vec3d, 3> corners(size_t t) const;
    // Parity of a ray's crossings for a closed surface, the winding number for an open one.
    bool contains(const Vec3d& p) const;
};

// Centres of the cells of edge `cell` inside the surface, at most about
// max_points of them (the cell grows to keep to it; for an open surface also
// to a fixed number of winding evaluations).
struct InteriorGrid {
    std::vector<Vec3d> points;
    double cell = 0.0;
};
InteriorGrid interior_grid(const Surface& surface, double cell, size_t max_points);

}  // namespace velorin_coacd::backend
