#pragma once
// The alternative orientation keys of a placed element (body, frame, geom,
// site, camera, splat, inertial): one table serves every record that reads
// them, spliced into its fields at the place the record declares them.

#include <tuple>

#include "vazo_vivaru/de_wrap/schema.hpp"

namespace vazo_vivaru::de_wrap {

template <class R>
constexpr auto orientation_fields() {
    return std::make_tuple(field("@quat", &R::quat), field("@euler", &R::euler), field("@axisangle", &R::axis_angle),
                           field("@xyaxes", &R::xy_axes), field("@zaxis", &R::z_axis));
}

}  // namespace vazo_vivaru::de_wrap
