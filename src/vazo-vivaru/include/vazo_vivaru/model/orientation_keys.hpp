#pragma once
// The alternative orientation keys of a placed element (body, frame, geom,
// site, camera, splat, inertial): one list makes both the members of every
// record that reads them and its fields, spliced in at the place the record
// declares them.

#include <array>
#include <optional>
#include <tuple>

#include "vazo_vivaru/de_wrap/schema.hpp"

// Member, component count, key.
#define VAZO_ORIENTATION_KEYS(X)   \
    X(quat, 4, "@quat")            \
    X(euler, 3, "@euler")          \
    X(axis_angle, 4, "@axisangle") \
    X(xy_axes, 6, "@xyaxes")       \
    X(z_axis, 3, "@zaxis")

#define VAZO_ORIENTATION_MEMBER(member, size, key) std::optional<std::array<float, size>> member;
// The members, in a record's body where its keys are read; used with a
// semicolon like a member declaration.
#define VAZO_ORIENTATION_MEMBERS VAZO_ORIENTATION_KEYS(VAZO_ORIENTATION_MEMBER) static_assert(true)

namespace vazo_vivaru::de_wrap {

template <class R>
constexpr auto orientation_fields() {
#define VAZO_ORIENTATION_FIELD(member, size, key) field(key, &R::member),
    return std::tuple{VAZO_ORIENTATION_KEYS(VAZO_ORIENTATION_FIELD)};
#undef VAZO_ORIENTATION_FIELD
}

}  // namespace vazo_vivaru::de_wrap
