#pragma once
// HField: a read-only view of one compiled height field (name, grid size,
// bound, heights), made anew on every request.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velorin_core/model/hfield.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace velorin_py::model {

inline constexpr std::string_view kHFieldIndexOutOfBounds = "Index out of bounds: row {}, col {}, but nrow {}, ncol {}";
// The lower z of every height field's bound.
inline constexpr float kHFieldBoundFloor = -1000.0f;

struct PyHField {
    pybind11::object model;
    uint64_t index = 0;
};

// The model's height-field assets; nullptr for a model without any.
const velorin_core::model::hfield::HFieldAssets* hfield_assets(const SceneModel& model);
// The index of the named height field, if the model holds it.
std::optional<uint64_t> hfield_index(const SceneModel& model, const std::string& name);

// A new HField view of `model` (a SceneModel object), or None when index is
// not below the number of height fields.
pybind11::object make_hfield(pybind11::object model, uint64_t index);

void register_hfield(pybind11::module_& module);

}  // namespace velorin_py::model
