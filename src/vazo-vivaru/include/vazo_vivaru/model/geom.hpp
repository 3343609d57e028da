/*
 * Describes one shape with its contact, mass and placement attributes, and maps them to keys. The
 * same record serves as a geom in the body tree and as the template in a default class, so
 * attributes are optional and no fallback value is set here. Mesh and height field shapes refer to
 * their assets by name.
 */
#pragma once
// <geom>: a collision or visual shape of a body.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/keyword.hpp"
#include "vazo_vivaru/model/orientation_keys.hpp"

namespace vazo_vivaru::model {

// The scoped enum matters: Mesh and HField are also struct names in this namespace, and an
// unscoped enum would bring the same names into it.
enum class GeomType { Plane, HField, Sphere, Capsule, Cylinder, Box, Ellipsoid, Mesh, Sdf };

struct Geom {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    // Left empty when omitted so that a class can supply it. With a class that sets
    // type="capsule", a geom without a type becomes a capsule, and one with type="box" stays a
    // box.
    std::optional<GeomType> type_;
    std::optional<uint32_t> contype;
    std::optional<uint8_t> condim;
    std::optional<uint32_t> conaffinity;
    std::optional<std::string> mesh;
    std::optional<uint8_t> group;
    // A vector because different shapes take different numbers of sizes; check its length against
    // the type before indexing.
    std::optional<std::vector<float>> size;
    std::optional<uint32_t> priority;
    std::optional<std::string> material;
    std::optional<std::array<float, 4>> rgba;
    std::optional<std::vector<float>> friction;
    // Mass and density are separate optionals, so both, one or neither may be set, and this record
    // gives no precedence.
    std::optional<float> mass;
    std::optional<float> density;
    std::optional<float> margin;
    std::optional<float> gap;
    // Six floats in one array, stored beside pos and the orientation members; nothing here derives
    // one from the other.
    std::optional<std::array<float, 6>> fromto;
    std::optional<std::array<float, 3>> pos;
    VAZO_ORIENTATION_MEMBERS;
    std::optional<float> solmix;
    std::optional<std::vector<float>> solref;
    std::optional<std::vector<float>> solimp;
    std::optional<std::string> hfield;
    std::optional<bool> hard;
    std::optional<float> bounciness;
    std::optional<float> erp;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_KEYWORDS(GeomType, VAZO_KEYWORD("plane", E, Plane), VAZO_KEYWORD("hfield", E, HField),
              VAZO_KEYWORD("sphere", E, Sphere), VAZO_KEYWORD("capsule", E, Capsule),
              VAZO_KEYWORD("cylinder", E, Cylinder), VAZO_KEYWORD("box", E, Box),
              VAZO_KEYWORD("ellipsoid", E, Ellipsoid), VAZO_KEYWORD("mesh", E, Mesh), VAZO_KEYWORD("sdf", E, Sdf));

// The leading underscore in "@_hard", "@_bounciness" and "@_erp" is part of the key, so "@hard"
// would be a different attribute. The orientation keys are spliced in by tuple_cat and need the
// matching members macro in Geom.
VAZO_SCHEMA(Geom,
            std::tuple_cat(
                std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@type", &R::type_),
                                field("@contype", &R::contype), field("@condim", &R::condim),
                                field("@conaffinity", &R::conaffinity), field("@mesh", &R::mesh),
                                field("@group", &R::group), field("@size", &R::size), field("@priority", &R::priority),
                                field("@material", &R::material), field("@rgba", &R::rgba),
                                field("@friction", &R::friction), field("@mass", &R::mass),
                                field("@density", &R::density), field("@margin", &R::margin), field("@gap", &R::gap),
                                field("@fromto", &R::fromto), field("@pos", &R::pos)),
                orientation_fields<R>(),
                std::make_tuple(field("@solmix", &R::solmix), field("@solref", &R::solref),
                                field("@solimp", &R::solimp), field("@hfield", &R::hfield), field("@_hard", &R::hard),
                                field("@_bounciness", &R::bounciness), field("@_erp", &R::erp), info(&R::info))));

}  // namespace vazo_vivaru::de_wrap
