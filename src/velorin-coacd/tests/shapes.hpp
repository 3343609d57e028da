/*
 * Builds the input meshes that the tests share and returns them by value, so a test may change its
 * copy freely. The block shapes just choose cells and leave the surface to cube_union, while the
 * sphere grows its own triangle list. A finished mesh can then be opened by dropping faces. Cells
 * are visited in the order of the set, so the same call gives the same vertices and triangles in
 * the same order.
 */
#pragma once
// Closed test solids as scene meshes: unions of unit cubes on a grid (only
// the faces between filled and empty cells, welded) and a subdivided
// icosahedron; and any of them opened at the top.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"

namespace velorin_coacd::testing {

using korvane_scene_descriptor::mesh::MeshData;

inline MeshData cube_union(const std::set<std::array<int, 3>>& cells, std::string name = "blocks") {
    MeshData mesh;
    mesh.name = std::move(name);
    // Set even when there are no cells: an unset list would mean a mesh without indices, and
    // callers read through it.
    mesh.triangles.emplace();
    std::map<std::array<int, 3>, uint32_t> ids;
    auto vertex = [&](std::array<int, 3> p) {
        // The id offered is the current vertex count, and it is kept only if the corner is new.
        // The unit cube asks for 24 corners and ends with 8 vertices.
        auto [it, fresh] = ids.emplace(p, uint32_t(mesh.vertices.size()));
        if (fresh) mesh.vertices.push_back({{float(p[0]), float(p[1]), float(p[2])}});
        return it->second;
    };
    for (const auto& c : cells) {
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                std::array<int, 3> n = c;
                n[size_t(axis)] += side ? 1 : -1;
                // A face between two filled cells is inside the solid and is left out from both
                // sides. Two cells in a row keep 10 of their 12 faces.
                if (cells.count(n)) continue;
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                std::array<std::array<int, 3>, 4> q;
                for (int k = 0; k < 4; ++k) {
                    q[size_t(k)] = c;
                    q[size_t(k)][size_t(axis)] += side;
                    // The comparisons add 0 or 1, so k from 0 to 3 goes round the square: (0,0),
                    // (1,0), (1,1), (0,1). The triangles below need this order to split it along
                    // one diagonal.
                    q[size_t(k)][size_t(u)] += (k == 1 || k == 2);
                    q[size_t(k)][size_t(v)] += (k >= 2);
                }
                uint32_t i[4];
                for (int k = 0; k < 4; ++k) i[k] = vertex(q[size_t(k)]);
                // Outward winding: (u, v) is right-handed with the axis.
                if (side) {
                    mesh.triangles->push_back({{i[0], i[1], i[2]}});
                    mesh.triangles->push_back({{i[0], i[2], i[3]}});
                } else {
                    // The face on the low side looks the other way, so the last two corners trade
                    // places.
                    mesh.triangles->push_back({{i[0], i[2], i[1]}});
                    mesh.triangles->push_back({{i[0], i[3], i[2]}});
                }
            }
        }
    }
    return mesh;
}

inline MeshData box(int x, int y, int z) {
    std::set<std::array<int, 3>> cells;
    for (int i = 0; i < x; ++i)
        for (int j = 0; j < y; ++j)
            for (int k = 0; k < z; ++k) cells.insert({i, j, k});
    return cube_union(cells, "box");
}

// An L: a 2×1 bar with one cell on top at one end (each cell 1×1×1).
inline MeshData l_block() { return cube_union({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, "L"); }

// A U: a 3×1 bar with a cell on top at both ends.
inline MeshData u_block() { return cube_union({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {2, 0, 1}}, "U"); }

// The mesh without the triangles that lie in its top plane: an open solid.
inline MeshData without_top(MeshData mesh) {
    // Comparing floats exactly works here, because the top is a copy of one of the heights. For
    // the U it is z = 2, so the floor of the notch at z = 1 stays.
    float top = -1e30f;
    for (const auto& v : mesh.vertices) top = std::max(top, v[2]);
    // All three corners must be at the top; a wall triangle has at most two there and is kept. The
    // vertices stay, so the indices remain valid.
    std::erase_if(*mesh.triangles, [&](const auto& t) {
        return mesh.vertices[t[0]][2] == top && mesh.vertices[t[1]][2] == top && mesh.vertices[t[2]][2] == top;
    });
    mesh.name = "open " + mesh.name;
    return mesh;
}

inline MeshData sphere(int subdivisions) {
    // The golden ratio, about 1.618: with it the twelve points below are the corners of a regular
    // icosahedron.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<std::array<float, 3>> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                           {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<uint32_t, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int s = 0; s < subdivisions; ++s) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
        auto middle = [&](uint32_t a, uint32_t b) {
            // Ordering the pair gives the edge the same key from both of its triangles, so they
            // share one midpoint and no crack opens.
            auto key = std::minmax(a, b);
            auto [it, fresh] = mid.emplace(key, uint32_t(v.size()));
            if (fresh) v.push_back({(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2, (v[a][2] + v[b][2]) / 2});
            return it->second;
        };
        std::vector<std::array<uint32_t, 3>> next;
        for (const auto& [a, b, c] : f) {
            const uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            // Three corner triangles and the middle one, all with the parent's winding. The count
            // goes 20, 80, 320 as the rounds go on.
            next.insert(next.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
        }
        f = std::move(next);
    }
    MeshData mesh;
    mesh.name = "sphere";
    for (auto& p : v) {
        // Midpoints lie inside the sphere, so each point is scaled to length 1, once, after the
        // last round.
        const float n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        mesh.vertices.push_back({{p[0] / n, p[1] / n, p[2] / n}});
    }
    mesh.triangles.emplace();
    for (const auto& [a, b, c] : f) mesh.triangles->push_back({{a, b, c}});
    return mesh;
}

}  // namespace velorin_coacd::testing
