#pragma once
// Shapes shared by the tests: a box as a runtime hull (through the hull
// record's fan triangles, as cooking makes it) and as a distance field
// sampled from its exact distance on a uniform octree.

#include "morton_octree/key.hpp"
#include "phys_collision/sdf/analytic_fields.hpp"
#include "phys_collision/sdf/sdf_shape.hpp"
#include "phys_collision/shapes/container/shape_container.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"
#include "qchull/convex_polyhedron.hpp"

namespace phys_collision::testing {

// The runtime hull of a point set, through the hull record's fan triangles.
inline ConvexHull hull_of_points(const std::vector<Vec3>& points) {
    const auto record = qchull::from_points(points, qchull::QuickHullConfig::standard());
    ConvexMesh mesh{record->vertices, {}};
    for (const auto& triangle : qchull::fan_triangulation(*record)) {
        mesh.indices.insert(mesh.indices.end(), triangle.begin(), triangle.end());
    }
    return build_hull_from_convex_mesh(mesh)->first;
}

inline ConvexHull box_hull(const Vec3& half) {
    std::array<Vec3, 8> corners{};
    for (int i = 0; i < 8; ++i) {
        corners[i] = Vec3{{(i & 1) ? half[0] : -half[0], (i & 2) ? half[1] : -half[1], (i & 4) ? half[2] : -half[2]}};
    }
    const auto record = qchull::from_box_corners(corners, qchull::QuickHullConfig::standard());
    ConvexMesh mesh{record->vertices, {}};
    for (const auto& triangle : qchull::fan_triangulation(*record)) {
        mesh.indices.insert(mesh.indices.end(), triangle.begin(), triangle.end());
    }
    return build_hull_from_convex_mesh(mesh)->first;
}

// A box hull whose stored points stand at `shift` from its frame, put in
// `container`: the hull testers must meet it where its points stand.
inline ShapeId insert_shifted_box_hull(ShapeContainer& container, const Vec3& half, const Vec3& shift) {
    ConvexHull shifted = box_hull(half);
    shifted.shift = shift;
    return container.set_mut<ConvexHull>().insert(std::move(shifted));
}

// Corner values of a field F on a uniform grid of depth `depth` over root.
template <class Distance>
SdfOctreeField sampled_field(const Aabb3& root, uint8_t depth, Distance&& distance) {
    std::vector<morton_octree::MortonLeaf<CornerValues>> leaves;
    const uint32_t cells = uint32_t{1} << depth;
    const Vec3 size = (1.0f / static_cast<float>(cells)) * (root.max - root.min);
    for (uint32_t i = 0; i < cells; ++i) {
        for (uint32_t j = 0; j < cells; ++j) {
            for (uint32_t k = 0; k < cells; ++k) {
                CornerValues values{};
                for (int corner = 0; corner < 8; ++corner) {
                    const Vec3 p{{root.min[0] + size[0] * static_cast<float>(i + ((corner >> 2) & 1)),
                                  root.min[1] + size[1] * static_cast<float>(j + ((corner >> 1) & 1)),
                                  root.min[2] + size[2] * static_cast<float>(k + (corner & 1))}};
                    values[corner] = distance(p);
                }
                leaves.push_back({values, *morton_octree::key_from_grid_coord({i, j, k}, depth, depth)});
            }
        }
    }
    return *SdfOctreeField::build(root, depth, std::move(leaves), root);
}

inline float box_distance(const Vec3& half, const Vec3& p) {
    const AnalyticCuboidField exact(Aabb3{Vec3{{-1e9f, -1e9f, -1e9f}}, Vec3{{1e9f, 1e9f, 1e9f}}}, Aabb3{-half, half},
                                    half);
    return exact.sample(p)->value;
}

}  // namespace phys_collision::testing
