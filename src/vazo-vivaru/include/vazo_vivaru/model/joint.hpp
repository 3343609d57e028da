/*
 * Holds what a joint element says, without filling in defaults. Nearly every member is an
 * optional, which keeps "not given" apart from a given zero or false, and merging relies on that
 * difference to decide what a joint takes from elsewhere. The tables at the end connect each key
 * to its member, and the keyword table turns the type word into an enumerator. A free joint
 * written as its own element gets a much smaller record.
 */
#pragma once
// <joint> and <freejoint> of a body.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/others.hpp"

namespace vazo_vivaru::model {

enum class JointType { Free, Ball, Slide, Hinge };

struct Joint {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::optional<uint8_t> group;
    // Unset is not the same as Hinge here, although MJCF takes a joint without a type to be a
    // hinge.
    std::optional<JointType> type_;
    std::optional<std::array<float, 3>> axis;
    std::optional<std::array<float, 3>> pos;
    std::optional<float> ref_;
    std::optional<float> margin;
    std::optional<std::array<float, 2>> range;
    // Has four states: unset, False, True and Auto. An explicit "auto" therefore survives
    // merge_to, while an unset switch takes the source's value.
    std::optional<LimitedType> limited;
    std::optional<std::array<float, 2>> actuatorfrcrange;
    std::optional<LimitedType> actuatorfrclimited;
    std::optional<std::array<float, 2>> springdamper;
    // A vector, unlike the fixed pair in range, so the record keeps however many numbers it is
    // given.
    std::optional<std::vector<float>> solreflimit;
    std::optional<std::vector<float>> solimplimit;
    std::optional<float> stiffness;
    std::optional<float> springref;
    std::optional<float> armature;
    // A damping of 0 counts as set: merge_to leaves it at 0 even if the source holds 0.5.
    std::optional<float> damping;
    std::optional<float> frictionloss;
    std::optional<std::vector<float>> solreffriction;
    std::optional<std::vector<float>> solimpfriction;
    std::optional<bool> hard_limit;
    SourceInfo info;
};

// Has no class member, so it cannot name a default class, and no type, since the element already
// implies it.
struct FreeJoint {
    std::optional<std::string> name;
    std::optional<uint8_t> group;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_KEYWORDS(JointType, VAZO_KEYWORD("free", E, Free), VAZO_KEYWORD("ball", E, Ball), VAZO_KEYWORD("slide", E, Slide),
              VAZO_KEYWORD("hinge", E, Hinge));

// merge visits the fields in this order and stops at the first failure: if @class fails, @name has
// already been merged and @group onwards is untouched.
VAZO_SCHEMA(Joint,
            std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@group", &R::group),
                            field("@type", &R::type_), field("@axis", &R::axis), field("@pos", &R::pos),
                            field("@ref", &R::ref_), field("@margin", &R::margin), field("@range", &R::range),
                            field("@limited", &R::limited), field("@actuatorfrcrange", &R::actuatorfrcrange),
                            field("@actuatorfrclimited", &R::actuatorfrclimited),
                            field("@springdamper", &R::springdamper), field("@solreflimit", &R::solreflimit),
                            field("@solimplimit", &R::solimplimit), field("@stiffness", &R::stiffness),
                            field("@springref", &R::springref), field("@armature", &R::armature),
                            field("@damping", &R::damping), field("@frictionloss", &R::frictionloss),
                            field("@solreffriction", &R::solreffriction), field("@solimpfriction", &R::solimpfriction),
                            field("@hardlimit", &R::hard_limit), info(&R::info)));

VAZO_SCHEMA(FreeJoint, std::make_tuple(field("@name", &R::name), field("@group", &R::group), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
