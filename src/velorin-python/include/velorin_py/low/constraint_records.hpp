#pragma once
// The records of LowSceneModel's equality, tendon and actuator tables, and
// the properties that list them.

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>

#include "velorin_py/low/low_scene_model.hpp"

namespace velorin_py::low {

// The record class of that name (Entity, the equality, tendon and actuator
// records); false for another name.
bool register_constraint_record(pybind11::module_& low, std::string_view name);

// equality_*, dof_tendons, tendon_*, actuators.
void add_constraint_tables(pybind11::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>& cls);

}  // namespace velorin_py::low
