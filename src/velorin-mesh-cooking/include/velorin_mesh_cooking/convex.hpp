#pragma once
// A cooked convex hull: its points (in the mesh frame after the request's
// transform), triangles, box and volume.

#include <array>
#include <cstdint>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"
#include "qchull/convex_polyhedron.hpp"

namespace velorin_mesh_cooking::convex {

using Vec3f = korvane_scene_descriptor::Vec3;

inline constexpr char kEmptyHullRange[] = "prepared hull range must contain at least one convex hull";

struct ConvexHullData {
    std::vector<Vec3f> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
    Vec3f aabb_min;
    Vec3f aabb_max;
    float volume = 0.0f;

    // Faces fanned from their first vertex; never fails.
    static ConvexHullData from_phys_convex_hull(const qchull::ConvexPolyhedron& hull);
};

struct PreparedConvexHullsError {
    static constexpr const char* display() { return kEmptyHullRange; }
};

}  // namespace velorin_mesh_cooking::convex
