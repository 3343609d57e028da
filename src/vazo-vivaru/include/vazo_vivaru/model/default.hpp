/*
 * Represents a tree of default classes, each holding at most one template per element kind. Most
 * templates reuse the record of the element itself, so an empty optional inside one means that the
 * class says nothing about that attribute. The tree is kept as written; inheritance is worked out
 * later by DefaultMap.
 */
#pragma once
// <default>: a class of attribute values per element kind, nested to any
// depth.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/actuator.hpp"
#include "vazo_vivaru/model/asset.hpp"
#include "vazo_vivaru/model/body.hpp"
#include "vazo_vivaru/model/contact.hpp"
#include "vazo_vivaru/model/equality.hpp"
#include "vazo_vivaru/model/tendon.hpp"

namespace vazo_vivaru::model {

struct DefaultClass {
    // Optional because a top-level section may go unnamed and then counts as "main"; a nested
    // class must have a name, which DefaultMap checks.
    std::optional<std::string> class_;
    // The class may contain itself through a vector, which accepts an incomplete element type; an
    // optional<DefaultClass> would not compile here.
    std::vector<DefaultClass> children;
    std::optional<Geom> geom;
    std::optional<Joint> joint;
    std::optional<Light> light;
    std::optional<Mesh> mesh;
    std::optional<Material> material;
    std::optional<General> general;
    std::optional<Motor> motor;
    std::optional<Position> position;
    std::optional<Velocity> velocity;
    std::optional<Adhesion> adhesion;
    std::optional<Camera> camera;
    std::optional<Site> site;
    std::optional<Pair> pair;
    std::optional<TendonAttrs> tendon;
    // This is the shared equality record, not the weld, connect or joint one, so a class cannot
    // preset kind-specific values such as relpose.
    std::optional<Equality> equality;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_SCHEMA(DefaultClass,
            std::make_tuple(field("@class", &R::class_), field("default", &R::children), field("geom", &R::geom),
                            field("joint", &R::joint), field("light", &R::light), field("mesh", &R::mesh),
                            field("material", &R::material), field("general", &R::general), field("motor", &R::motor),
                            field("position", &R::position), field("velocity", &R::velocity),
                            field("adhesion", &R::adhesion), field("camera", &R::camera), field("site", &R::site),
                            field("pair", &R::pair), field("tendon", &R::tendon), field("equality", &R::equality),
                            info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
