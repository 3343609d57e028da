/*
 * Pairs the records for tendons with the schemas that bind their members to attribute and tag
 * names. Fixed derives from TendonAttrs, so a single field list serves both the default-class
 * record and the full element, and an attribute added to that list is read for both.
 */
#pragma once
// <tendon>: fixed tendons over weighted joints, and the <tendon> element of a
// default class.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/others.hpp"

namespace vazo_vivaru::model {

namespace tendon {
struct Joint {
    std::string joint;
    float coef = 0;
};
}  // namespace tendon

// The attributes a default class can give a fixed tendon.
struct TendonAttrs {
    std::optional<uint8_t> group;
    std::optional<LimitedType> limited;
    std::optional<std::array<float, 2>> range;
    std::optional<std::vector<float>> solreflimit;
    std::optional<std::vector<float>> solimplimit;
    std::optional<float> frictionloss;
    std::optional<std::vector<float>> solreffriction;
    std::optional<std::vector<float>> solimpfriction;
    std::optional<float> margin;
    std::optional<float> width;
    std::optional<std::string> material;
    std::optional<std::array<float, 4>> rgba;
    // Not optional, unlike the other lists here: a missing attribute and an empty one both leave
    // an empty list, so the two cannot be told apart later.
    std::vector<float> springlength;
    std::optional<float> stiffness;
    std::optional<float> damping;
    SourceInfo info;
};

struct Fixed : TendonAttrs {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::vector<tendon::Joint> joint;
};

struct Tendon {
    std::vector<Fixed> fixed;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

template <>
struct Schema<model::tendon::Joint> {
    using R = model::tendon::Joint;
    static constexpr std::string_view name = "Joint";
    // Both attributes are required, so the 0 in coef is never a silent default: a joint element
    // without a coef fails as a missing field.
    static constexpr auto fields = std::make_tuple(required("@joint", &R::joint), required("@coef", &R::coef));
};

// R is the record being described, so &R::group also names the inherited member when R is Fixed.
// Extra fields go after the shared ones.
template <class R, class... Rest>
constexpr auto tendon_fields(Rest... rest) {
    return std::make_tuple(field("@group", &R::group), field("@limited", &R::limited), field("@range", &R::range),
                           field("@solreflimit", &R::solreflimit), field("@solimplimit", &R::solimplimit),
                           field("@frictionloss", &R::frictionloss), field("@solreffriction", &R::solreffriction),
                           field("@solimpfriction", &R::solimpfriction), field("@margin", &R::margin),
                           field("@width", &R::width), field("@material", &R::material), field("@rgba", &R::rgba),
                           field("@springlength", &R::springlength), field("@stiffness", &R::stiffness),
                           field("@damping", &R::damping), info(&R::info), rest...);
}

VAZO_SCHEMA(TendonAttrs, tendon_fields<R>());

// The key joint has no '@', so it is matched as a child tag, and repeated joint elements are
// gathered in document order.
VAZO_SCHEMA(Fixed, tendon_fields<R>(field("@name", &R::name), field("@class", &R::class_), field("joint", &R::joint)));

VAZO_SCHEMA(Tendon, std::make_tuple(field("fixed", &R::fixed)));

}  // namespace vazo_vivaru::de_wrap
