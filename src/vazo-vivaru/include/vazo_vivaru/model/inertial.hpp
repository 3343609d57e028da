/*
 * Maps a body's mass properties to one record, in which position and mass are required while the
 * orientation and both forms of inertia may be absent.
 */
#pragma once
// <inertial>: a body's mass and inertia.

#include <array>
#include <optional>
#include <tuple>

#include "vazo_vivaru/de_wrap/schema.hpp"
#include "vazo_vivaru/model/orientation_keys.hpp"

namespace vazo_vivaru::model {

struct Inertia {
    std::array<float, 3> pos{};
    VAZO_ORIENTATION_MEMBERS;
    // Not optional, so merge_to overwrites it: a target of 2 given a source of 5 ends at 5.
    float mass = 0;
    std::optional<std::array<float, 3>> diag_inertia;
    // Six numbers are enough because an inertia matrix is symmetric.
    std::optional<std::array<float, 6>> full_inertia;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_SCHEMA(Inertia,
            std::tuple_cat(std::make_tuple(required("@pos", &R::pos)), orientation_fields<R>(),
                           std::make_tuple(required("@mass", &R::mass), field("@diaginertia", &R::diag_inertia),
                                           field("@fullinertia", &R::full_inertia), info(&R::info))));

}  // namespace vazo_vivaru::de_wrap
