#pragma once
// Bounding spheres of meshes and their placements, and the far-plane test of
// a camera: the colour and the id-and-depth renderers leave out the same
// instances.

#include <span>

#include "velor_pbr/scene.hpp"
#include "velor_pbr/transform.hpp"

namespace velor_pbr {

struct BoundingSphere {
    Vec3 center = Vec3::zero();
    float radius = 0.0f;
};

// About the centre of the vertices' box: tight enough to cull by, cheap to find.
BoundingSphere mesh_bounding_sphere(std::span<const Vertex> vertices);
// The sphere of a mesh placed by `model`, grown by its largest axis scale.
BoundingSphere placed_sphere(const Mat4& model, const BoundingSphere& local);
// Whether the sphere lies wholly beyond the camera's far plane.
bool beyond_far_plane(const Camera& camera, const BoundingSphere& placed);

}  // namespace velor_pbr
