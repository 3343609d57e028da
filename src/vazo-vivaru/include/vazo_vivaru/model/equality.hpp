#pragma once
// <equality>: weld, connect and joint constraints, and the <equality>
// element of a default class.

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/de_wrap/schema.hpp"

namespace vazo_vivaru::model {

// The attributes all equality kinds share.
struct EqualityAttrs {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::optional<bool> active;
    std::optional<std::vector<float>> solref;
    std::optional<std::vector<float>> solimp;
};

// The <equality> element of a default class.
struct Equality : EqualityAttrs {
    SourceInfo info;
};

// What connect and weld constraints join: two bodies or two sites.
struct EqualityEnds : EqualityAttrs {
    std::optional<std::string> body1;
    std::optional<std::string> body2;
    std::optional<std::array<float, 3>> anchor;
    std::optional<std::string> site1;
    std::optional<std::string> site2;
};

struct EqualityConnect : EqualityEnds {
    SourceInfo info;
};

struct EqualityWeld : EqualityEnds {
    std::optional<std::array<float, 7>> relpose;
    std::optional<float> torquescale;
    SourceInfo info;
};

struct EqualityJoint : EqualityAttrs {
    std::string joint1;
    std::optional<std::string> joint2;
    std::optional<std::vector<float>> polycoef;
    SourceInfo info;
};

struct EqualitySet {
    std::vector<EqualityConnect> connect;
    std::vector<EqualityJoint> joint;
    std::vector<EqualityWeld> weld;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// The five keys every equality kind starts with, then the kind's own.
template <class R, class... Rest>
constexpr auto equality_fields(Rest... rest) {
    return std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@active", &R::active),
                           field("@solref", &R::solref), field("@solimp", &R::solimp), rest...);
}

VAZO_SCHEMA(Equality, equality_fields<R>(info(&R::info)));

VAZO_SCHEMA(EqualityConnect,
            equality_fields<R>(field("@body1", &R::body1), field("@body2", &R::body2), field("@anchor", &R::anchor),
                               field("@site1", &R::site1), field("@site2", &R::site2), info(&R::info)));

VAZO_SCHEMA(EqualityWeld,
            equality_fields<R>(field("@body1", &R::body1), field("@body2", &R::body2), field("@anchor", &R::anchor),
                               field("@site1", &R::site1), field("@site2", &R::site2), field("@relpose", &R::relpose),
                               field("@torquescale", &R::torquescale), info(&R::info)));

VAZO_SCHEMA(EqualityJoint, equality_fields<R>(required("@joint1", &R::joint1), field("@joint2", &R::joint2),
                                              field("@polycoef", &R::polycoef), info(&R::info)));

VAZO_SCHEMA(EqualitySet,
            std::make_tuple(field("connect", &R::connect), field("joint", &R::joint), field("weld", &R::weld)));

}  // namespace vazo_vivaru::de_wrap
