#pragma once
// One convex part of a decomposition, in double precision.

#include <array>
#include <cstdint>
#include <vector>

namespace velorin_coacd {

struct ConvexMeshPart {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<int32_t, 3>> triangles;  // every index below the vertex count
    std::array<double, 3> aabb_min;
    std::array<double, 3> aabb_max;
    double volume = 0.0;  // never negative
};

using DecomposeResult = std::vector<ConvexMeshPart>;

}  // namespace velorin_coacd
