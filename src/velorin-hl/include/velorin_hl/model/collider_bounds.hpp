#pragma once
// The local boxes of a model's colliders as users query them: each in the
// collider's own frame (the shape centred on its origin, its pose in the link
// not applied), primitives built through their validating constructors, so a
// degenerate size is refused with the constructor's condition. The broad
// phase and the island bounds keep the link-frame boxes of
// `Collider::compute_local_bound`.

#include <string>
#include <vector>

#include "phys_geom/local_bound.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/collider.hpp"

namespace velorin_hl::model::collider_bounds {

// The collider's shape as the bound listing reads it.
phys_geom::ColliderShape listing_shape(const velorin_core::model::collider::Shape& shape);

// A primitive collider shape through its validating constructor: the
// failed condition ("half_height > 0.0", …), or nothing for a valid size and
// for the shapes whose bounds the model stores.
velor_utils::Result<void, std::string> check_size(const velorin_core::model::collider::Shape& shape);

// One bound per collider of the model, in collider order; the first enabled
// collider whose primitive fails its constructor stops the listing with that
// condition (a disabled placeholder of radius 0 gets the zero box).
velor_utils::Result<std::vector<phys_geom::ColliderLocalBound>, std::string> collider_local_bounds(
    const velorin_core::model::Model& model);

}  // namespace velorin_hl::model::collider_bounds
