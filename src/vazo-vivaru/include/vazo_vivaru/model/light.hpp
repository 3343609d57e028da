/*
 * Describes a light as a set of optional values plus its source position, so that what was left
 * out can still be told from what was set. Two keyword tables turn the words for the light's kind
 * and its tracking mode into enumerators, and the schema table links each key to a member. Nothing
 * here reconciles members that bear on each other; that is left to whoever reads the record.
 */
#pragma once
// <light>, and the tracking modes that lights and cameras share.

#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "vazo_vivaru/model/keyword.hpp"

namespace vazo_vivaru::model {

enum class LightType { Spot, Point, Directional };
enum class TrackMode { Fixed, Track, TrackCom, TargetBody, TargetBodyCom };

struct Light {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    // Merged separately from target: a light that sets only "targetbody" keeps that mode in
    // merge_to and takes the target name from the source.
    std::optional<TrackMode> mode;
    std::optional<std::string> target;
    std::optional<LightType> light_type;
    // A second way to ask for a directional light, beside the type key. Both values are stored as
    // given, so they can disagree.
    std::optional<bool> directional;
    std::optional<bool> castshadow;
    std::optional<std::array<float, 3>> dir;
    std::optional<std::array<float, 3>> pos;
    std::optional<float> cutoff;
    std::optional<float> range;
    std::optional<float> bulbradius;
    std::optional<std::array<float, 3>> attenuation;
    std::optional<float> intensity;
    std::optional<std::array<float, 3>> ambient;
    std::optional<std::array<float, 3>> diffuse;
    std::optional<std::array<float, 3>> specular;
    SourceInfo info;
    // Stands after info here and in the table; the record is an aggregate, so moving a member
    // changes what positional initializers mean.
    std::optional<float> innerangle;
    std::optional<float> nearz;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// Each entry expands to a word, its enumerator and the enumerator's spelling, as in "spot",
// LightType::Spot, "Spot". E is the alias that the table itself declares.
VAZO_KEYWORDS(LightType, VAZO_KEYWORD("spot", E, Spot), VAZO_KEYWORD("point", E, Point),
              VAZO_KEYWORD("directional", E, Directional));

VAZO_KEYWORDS(TrackMode, VAZO_KEYWORD("fixed", E, Fixed), VAZO_KEYWORD("track", E, Track),
              VAZO_KEYWORD("trackcom", E, TrackCom), VAZO_KEYWORD("targetbody", E, TargetBody),
              VAZO_KEYWORD("targetbodycom", E, TargetBodyCom));

VAZO_SCHEMA(Light, std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@mode", &R::mode),
                                   field("@target", &R::target), field("@type", &R::light_type),
                                   field("@directional", &R::directional), field("@castshadow", &R::castshadow),
                                   field("@dir", &R::dir), field("@pos", &R::pos), field("@cutoff", &R::cutoff),
                                   field("@range", &R::range), field("@bulbradius", &R::bulbradius),
                                   field("@attenuation", &R::attenuation), field("@intensity", &R::intensity),
                                   field("@ambient", &R::ambient), field("@diffuse", &R::diffuse),
                                   field("@specular", &R::specular), info(&R::info),
                                   field("@innerangle", &R::innerangle), field("@nearz", &R::nearz)));

}  // namespace vazo_vivaru::de_wrap
