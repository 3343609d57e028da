/*
 * Stores contact pairs and exclusions in two separate lists and maps them to keys. Both refer to
 * geoms or bodies by name only, and no lookup takes place here.
 */
#pragma once
// <contact>: explicit geom pairs and excluded body pairs.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/de_wrap/schema.hpp"

namespace vazo_vivaru::model {

struct Pair {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    // A plain string with no absent state, yet read with field and not required. Pair also serves
    // as the pair entry of a default class, where no particular geoms are meant, so the reader of
    // a real pair should expect that the name may be empty.
    std::string geom1;
    std::string geom2;
    std::optional<uint8_t> condim;
    std::optional<std::vector<float>> friction;
    std::optional<std::vector<float>> solref;
    std::optional<std::vector<float>> solimp;
    std::optional<std::vector<float>> solreffriction;
    std::optional<float> margin;
    std::optional<float> gap;
    SourceInfo info;
};

// Both bodies are required, in contrast to the geoms of a Pair: an exclusion has no class and no
// entry in DefaultClass.
struct Exclude {
    std::optional<std::string> name;
    std::string body1;
    std::string body2;
    SourceInfo info;
};

struct Contact {
    std::vector<Pair> pair;
    std::vector<Exclude> exclude;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// Friction is the one key that goes through completed; Geom reads its own friction with field.
// Keep that difference in mind when copying entries between the two schemas.
VAZO_SCHEMA(Pair, std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@geom1", &R::geom1),
                                  field("@geom2", &R::geom2), field("@condim", &R::condim),
                                  completed("@friction", &R::friction), field("@solref", &R::solref),
                                  field("@solimp", &R::solimp), field("@solreffriction", &R::solreffriction),
                                  field("@margin", &R::margin), field("@gap", &R::gap), info(&R::info)));

VAZO_SCHEMA(Exclude, std::make_tuple(field("@name", &R::name), required("@body1", &R::body1),
                                     required("@body2", &R::body2), info(&R::info)));

VAZO_SCHEMA(Contact, std::make_tuple(field("pair", &R::pair), field("exclude", &R::exclude)));

}  // namespace vazo_vivaru::de_wrap
