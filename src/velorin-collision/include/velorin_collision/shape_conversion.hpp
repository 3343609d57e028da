#pragma once
// Colliders of the scene to the runtime shapes of the batch dispatch. The
// dispatch's shapes extend along (capsules, cylinders) or face (planes) their
// local y axis; the scene's planes face local z and its capsules and
// cylinders extend along the scene's long axis, so each shape carries the
// rotation from the dispatch frame into the collider frame.

#include <cstdint>
#include <optional>

#include "korvane_math/vec.hpp"
#include "phys_collision/dispatch/batches.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/model/collider.hpp"

namespace velorin_collision {

struct RuntimeShape {
    phys_collision::Shape shape;
    korvane_math::Quat frame = korvane_math::Quat::identity();  // dispatch frame in the collider frame
    korvane_math::Vec3 centre = korvane_math::Vec3::zero();     // dispatch origin in the collider frame
};

// None for a shape with an illegal size (zero, negative or not finite), and
// for a height field, hull or distance field that `complex` does not hold (or
// without it). A height field's grid faces local z like a plane, centred on
// its asset's box.
std::optional<RuntimeShape> runtime_shape(const velorin_core::model::collider::Shape& shape, uint64_t long_axis,
                                          const velorin_core::model::Model* model = nullptr,
                                          const low::model::ComplexLowCollisionShapes* complex = nullptr);

}  // namespace velorin_collision
