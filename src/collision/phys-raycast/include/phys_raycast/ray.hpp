#pragma once
// Rays and hits in a shape's local frame.
//
// Every shape answers raycast(ray, skip_inside, max_distance) -> optional hit:
// a hit exactly at max_distance counts; a ray whose origin is inside the
// shape reports distance 0 with normal −direction, or nothing when
// skip_inside is set (unless the shape says otherwise).

#include <optional>

#include "korvane_math/vec.hpp"

namespace phys_raycast {

using korvane_math::Vec3;

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit for scene casts; distances are in its lengths

    Vec3 point_at(float t) const { return origin + t * direction; }
};

struct RayHit {
    float distance;
    Vec3 normal;  // outward unit normal of the surface at the hit
};

using RayResult = std::optional<RayHit>;

// The answer for an origin inside a solid shape.
inline RayResult inside_hit(const Ray& ray, bool skip_inside) {
    if (skip_inside) return std::nullopt;
    return RayHit{0.0f, -ray.direction};
}

// Parameters where a ray crosses the box [min, max], by slabs: inverse
// direction components s / max(|d_i|, 1e-15) with s the sign of d_i (+1 for ±0).
struct SlabClip {
    float t_enter;  // the largest entry parameter
    float t_exit;   // the smallest exit parameter
    float lo[3];    // entry parameter per axis
};
SlabClip clip_to_box(const Ray& ray, const Vec3& min, const Vec3& max);

}  // namespace phys_raycast
