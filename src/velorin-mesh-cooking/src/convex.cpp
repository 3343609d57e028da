/*
 * Flattens a hull with polygonal faces into plain triangle data, cutting faces into fans and
 * adding the hull's local origin to vertices and bounds alike.
 */
#include "velorin_mesh_cooking/convex.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_mesh_cooking::convex {

ConvexHullData ConvexHullData::from_phys_convex_hull(const qchull::ConvexPolyhedron& hull) {
    ConvexHullData data;
    const korvane_math::Vec3 origin = hull.local_origin.value_or(korvane_math::Vec3::zero());
    data.vertices.reserve(hull.vertices.size());
    for (const auto& v : hull.vertices) data.vertices.push_back({v[0] + origin[0], v[1] + origin[1], v[2] + origin[2]});
    for (size_t f = 0; f < hull.face_offsets.size(); ++f) {
        const std::span<const uint32_t> face = hull.face(f);
        if (face.size() < 3) velor_utils::fatal("convex hull face with fewer than three vertices");
        // A fan around the first corner: a face 4, 7, 9, 2 gives 4, 7, 9 and 4, 9, 2, with the
        // winding kept.
        for (size_t k = 1; k + 1 < face.size(); ++k) data.triangles.push_back({face[0], face[k], face[k + 1]});
    }
    for (size_t i = 0; i < 3; ++i) {
        data.aabb_min[i] = hull.aabb.min[i] + origin[i];
        data.aabb_max[i] = hull.aabb.max[i] + origin[i];
    }
    // Moving a hull does not change its volume, so no origin enters here.
    data.volume = hull.volume;
    return data;
}

}  // namespace velorin_mesh_cooking::convex
