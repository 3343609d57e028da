#pragma once
// <site>: a named frame of a body with an optional marker shape.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/keyword.hpp"
#include "vazo_vivaru/model/orientation_keys.hpp"

namespace vazo_vivaru::model {

enum class SiteType { Sphere, Capsule, Cylinder, Box };

struct Site {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::optional<SiteType> geom_type;
    std::optional<uint8_t> group;
    std::optional<std::string> material;
    std::optional<std::array<float, 4>> rgba;
    std::optional<std::vector<float>> size;
    std::optional<std::array<float, 6>> from_to;
    std::optional<std::array<float, 3>> pos;
    VAZO_ORIENTATION_MEMBERS;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_KEYWORDS(SiteType, VAZO_KEYWORD("sphere", E, Sphere), VAZO_KEYWORD("capsule", E, Capsule),
              VAZO_KEYWORD("cylinder", E, Cylinder), VAZO_KEYWORD("box", E, Box));

// The z axis is read from the usual @zaxis; @zaxes, the spelling older
// documents use for sites, fills the same field.
VAZO_SCHEMA(Site,
            std::tuple_cat(std::make_tuple(field("@name", &R::name), field("@class", &R::class_),
                                           field("@type", &R::geom_type), field("@group", &R::group),
                                           field("@material", &R::material), field("@rgba", &R::rgba),
                                           field("@size", &R::size), field("@fromto", &R::from_to),
                                           field("@pos", &R::pos)),
                           orientation_fields<R>(), std::make_tuple(alias("@zaxes", &R::z_axis), info(&R::info))));

}  // namespace vazo_vivaru::de_wrap
