#pragma once
// Closed-form ray casts of the primitives. Capsules and cylinders lie along
// local y from −half_height to +half_height; the infinite plane is y = 0 with
// its solid side below.

#include "phys_geom/primitives.hpp"
#include "phys_raycast/ray.hpp"

namespace phys_raycast {

RayResult raycast(const phys_geom::InfinitePlane& plane, const Ray& ray, bool skip_inside, float max_distance);
RayResult raycast(const phys_geom::Cuboid& cuboid, const Ray& ray, bool skip_inside, float max_distance);
RayResult raycast(const phys_geom::Sphere& sphere, const Ray& ray, bool skip_inside, float max_distance);
RayResult raycast(const phys_geom::Capsule& capsule, const Ray& ray, bool skip_inside, float max_distance);
RayResult raycast(const phys_geom::Cylinder& cylinder, const Ray& ray, bool skip_inside, float max_distance);
RayResult raycast(const phys_geom::Ellipsoid& ellipsoid, const Ray& ray, bool skip_inside, float max_distance);
RayResult raycast(const phys_geom::Primitive& shape, const Ray& ray, bool skip_inside, float max_distance);

}  // namespace phys_raycast
