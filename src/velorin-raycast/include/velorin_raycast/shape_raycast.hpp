#pragma once
// The exact ray cast of one collider shape posed in the world, through the
// runtime shape the collision stage makes of it: primitives in closed form,
// convex hulls, distance fields and height fields by their id in the model's
// complex collision shapes (a missing or stale id, or no such shapes, is
// never hit).

#include <cstdint>
#include <optional>

#include "korvane_math/spatial/transform.hpp"
#include "phys_raycast/ray.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_raycast {

// `pose`: the collider frame in the world; `ray` in world axes, the hit's
// normal too. With `solid`, a ray starting inside a shape does not hit it;
// planes and height fields are surfaces, hit from either side regardless.
phys_raycast::RayResult ray_cast(const velorin_core::model::collider::Shape& shape,
                                 const velorin_core::model::Model& model,
                                 const velorin_collision::low::model::ComplexLowCollisionShapes* complex,
                                 const korvane_math::spatial::PluckerTransform& pose, uint64_t shape_axis,
                                 const phys_raycast::Ray& ray, bool solid, float max_distance);

}  // namespace velorin_raycast
