/*
 * Bounds a mesh by a sphere in its own space, carries that sphere through a model matrix, then
 * tests the placed sphere against the camera's far distance.
 */
#include "velor_pbr/bounding_sphere.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velor_pbr {

BoundingSphere mesh_bounding_sphere(std::span<const Vertex> vertices) {
    Vec3 low{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}};
    Vec3 high = -low;
    for (const Vertex& v : vertices) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v.position[a]);
            high[a] = std::max(high[a], v.position[a]);
        }
    }
    BoundingSphere sphere;
    if (vertices.empty()) return sphere;
    // The box's midpoint, not always the centre of the smallest sphere: (0,0,0), (2,0,0) and
    // (0,2,0) give centre (1,1,0) and radius 1.414.
    sphere.center = 0.5f * (low + high);
    for (const Vertex& v : vertices) {
        const Vec3 p{{v.position[0], v.position[1], v.position[2]}};
        sphere.radius = std::max(sphere.radius, korvane_math::norm(p - sphere.center));
    }
    return sphere;
}

BoundingSphere placed_sphere(const Mat4& model, const BoundingSphere& local) {
    float scale = 0.0f;
    for (int c = 0; c < 3; ++c) {
        // A column's length is the stretch along that axis. Taking the largest keeps an unevenly
        // scaled mesh inside: scales 1, 2 and 3 turn radius 0.5 into 1.5.
        scale = std::max(scale, std::sqrt(model(0, c) * model(0, c) + model(1, c) * model(1, c) +
                                          model(2, c) * model(2, c)));
    }
    return {transform_point(model, local.center), local.radius * scale};
}

bool beyond_far_plane(const Camera& camera, const BoundingSphere& placed) {
    // The camera looks along its -Z: the centre's depth is minus its view z.
    const Vec3 in_view = transform_point(rigid_inverse(camera.position, camera.rotation), placed.center);
    // Tests the sphere's nearest depth: view z -12 with radius 2 gives 10, beyond a far of 9 but
    // not of 10.
    return -in_view[2] - placed.radius > camera.far;
}

}  // namespace velor_pbr
