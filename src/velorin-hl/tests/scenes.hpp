/*
 * Inline factories that fill scene descriptor geometries, joints, links and bodies from a few
 * arguments and leave every other field at its default. A link built by one is moved into a body
 * by another.
 */
#pragma once
// Small scene worlds for the compiler's tests.

#include <optional>
#include <string>

#include "korvane_scene_descriptor/world.hpp"

namespace velorin_hl::testing {

namespace kvr = korvane_scene_descriptor;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;
using kvr::multibody::joint::Joint;
using kvr::multibody::joint::JointType;
using kvr::multibody::link::Link;

inline Geometry sphere(float radius, kvr::Vec3 position = {}, std::optional<std::string> name = std::nullopt) {
    Geometry g;
    g.name = std::move(name);
    g.shape = ShapeType::Sphere;
    // A sphere uses only the first size component; the other two are zeroed.
    g.size = {radius, 0.0f, 0.0f};
    g.position = position;
    return g;
}

inline Joint joint(JointType type, kvr::Vec3 axis = {{0, 0, 1}}, std::optional<std::string> name = std::nullopt) {
    Joint j;
    j.name = std::move(name);
    j.type_ = type;
    j.axis = axis;
    return j;
}

inline Link link(std::optional<std::string> name, kvr::Vec3 translation = {}) {
    Link l;
    l.name = std::move(name);
    l.local_translation = translation;
    return l;
}

inline kvr::multibody::body::Body body(Link root, bool free = false) {
    kvr::multibody::body::Body b;
    b.link = std::move(root);
    // Without the flag, free keeps its default; with it, the body gets a default-constructed
    // FreeJoint.
    if (free) b.free = kvr::multibody::joint::FreeJoint{};
    return b;
}

}  // namespace velorin_hl::testing
