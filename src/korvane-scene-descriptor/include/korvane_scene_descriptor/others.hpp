#pragma once
// Settings of a World that belong to no element: the compile options and the
// scene statistics.

#include <array>
#include <cstdint>
#include <optional>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::others {

// How a primitive shape that names a mesh is fitted to it.
enum class ShapeFit : std::uint8_t {
    Aabb,        // to the mesh's axis-aligned bounding box
    InertiaBox,  // to the mesh's inertia box
};

constexpr auto describe(std::type_identity<ShapeFit>) { return schema::unit_enum("ShapeFit", "Aabb", "InertiaBox"); }

struct CompileOptions {
    ShapeFit shape_fit = ShapeFit::InertiaBox;
    bool operator==(const CompileOptions&) const = default;
};

constexpr auto describe(std::type_identity<CompileOptions>) {
    using namespace schema;
    return record("CompileOptions", defaulted("shape_fit", &CompileOptions::shape_fit));
}

struct SceneStatistic {
    std::optional<std::array<float, 3>> extent;  // half the side of the initial model's bounding box
    std::optional<std::array<float, 3>> center;  // centre of that box
    bool operator==(const SceneStatistic&) const = default;
};

constexpr auto describe(std::type_identity<SceneStatistic>) {
    using namespace schema;
    return record("SceneStatistic", optional("extent", &SceneStatistic::extent),
                  optional("center", &SceneStatistic::center));
}

}  // namespace korvane_scene_descriptor::others
