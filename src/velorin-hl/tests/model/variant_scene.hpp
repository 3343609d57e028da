#pragma once
// A scene with a mesh variant set for the compiler's tests: "vs" holds
// "one" (one mesh, one hull) and "three" (three meshes, three hulls).

#include <optional>
#include <string>
#include <vector>

#include "../kvr2model/loaded.hpp"
#include "../scenes.hpp"

namespace velorin_hl::testing {

// A geometry of half size 0.5; a mesh geometry uses "one".
inline Geometry shaped(ShapeType shape, std::optional<std::string> set = std::nullopt, std::string name = "g") {
    Geometry g;
    g.name = std::move(name);
    g.shape = shape;
    g.mesh_variant_set = std::move(set);
    if (shape == ShapeType::Mesh) g.mesh = "one";
    g.size = {0.5f, 0.5f, 0.5f};
    return g;
}

// A free body "base" holding the given geometries, and the set "vs".
inline kvr::World variant_world(std::vector<Geometry> geometries) {
    kvr::World world;
    world.mesh_variant_sets["vs"] = {"vs", {"one", "three"}};
    Link root = link("base");
    root.geoms = std::move(geometries);
    world.hierarchy.bodies.push_back(body(root, true));
    return world;
}

inline kvr2model::AssetLoadOutput variant_assets() {
    return loaded_in_memory({{"one", {cube("one")}},
                             {"three", {cube("t0", 1, 0), cube("t1", 1, 2), cube("t2", 1, 4)}},
                             {"ghostless", {cube("x")}}});
}

}  // namespace velorin_hl::testing
