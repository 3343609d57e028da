#pragma once
// An RGBA colour, components meant in 0..1 (documents are not range-checked).

#include <array>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::visuals {

struct Color {
    std::array<float, 4> rgba{};
    bool operator==(const Color&) const = default;
};

constexpr auto describe(std::type_identity<Color>) {
    using namespace schema;
    return record("Color", RecordForm::TupleStruct, required("0", &Color::rgba));
}

}  // namespace korvane_scene_descriptor::visuals
