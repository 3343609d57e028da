#pragma once
// The SceneModel methods that return numbers: link poses and velocities of
// every selected world, actuator controls, the per-world gravity override,
// joint limits and the initial generalized positions.

#include <pybind11/pybind11.h>

#include <memory>

#include "velorin_py/model/scene_model.hpp"

namespace velorin_py::model {

void register_model_queries(pybind11::class_<SceneModel, std::shared_ptr<SceneModel>>& cls);

}  // namespace velorin_py::model
