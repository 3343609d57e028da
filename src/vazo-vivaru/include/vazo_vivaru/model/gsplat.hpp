/*
 * Ties the keys of a splat element to the members of one record. The table joins three tuples, so
 * the orientation keys, which come from a list shared with other placed elements, sit between the
 * position and the scale. Only the asset key is required; the other members stay empty when their
 * key is absent.
 */
#pragma once
// <gsplat> in a body: a placed Gaussian-splat cloud.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "vazo_vivaru/de_wrap/schema.hpp"
#include "vazo_vivaru/model/orientation_keys.hpp"

namespace vazo_vivaru::model {

struct GaussianSplat {
    std::optional<std::string> name;
    std::string asset;
    std::optional<std::array<float, 3>> pos;
    // Expands to five optional arrays, from quat to z_axis; the record itself allows several to be
    // set at once.
    VAZO_ORIENTATION_MEMBERS;
    std::optional<std::array<float, 3>> scale;
    std::optional<float> opacity;
    std::optional<float> splat_scale;
    std::optional<uint8_t> group;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_SCHEMA(GaussianSplat, std::tuple_cat(std::make_tuple(field("@name", &R::name), required("@asset", &R::asset),
                                                          field("@pos", &R::pos)),
                                          orientation_fields<R>(),
                                          std::make_tuple(field("@scale", &R::scale), field("@opacity", &R::opacity),
                                                          field("@splatscale", &R::splat_scale),
                                                          field("@group", &R::group), info(&R::info))));

}  // namespace vazo_vivaru::de_wrap
