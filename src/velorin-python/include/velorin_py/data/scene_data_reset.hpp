#pragma once
// SceneData.reset: every selected world back to its model's initial state,
// or to given positions and velocities, in one pass over the worlds.

#include <pybind11/pybind11.h>

#include <string_view>

#include "velorin_py/data/scene_data.hpp"

namespace velorin_py::data {

inline constexpr std::string_view kResetForeignModel =
    "SceneData belongs to model with UID {}, but the provided model has UID {}";
inline constexpr std::string_view kResetPairRule = "dof_pos and dof_vel must be provided together";

// Every argument is checked, and every given row validated, before the first
// world is written: a refused reset changes no world.
void reset(SceneData& data, pybind11::handle model, pybind11::handle dof_pos, pybind11::handle dof_vel,
           pybind11::handle forward_kinematic, pybind11::handle reset_overrides);

}  // namespace velorin_py::data
