#pragma once
// The element views a SceneModel builds once, when it is made: one object
// per element, in element order. Its list properties and lookups hand out
// these same objects.

#include <pybind11/pybind11.h>

#include <vector>

#include "velorin_core/model/model.hpp"

namespace velorin_py::model {

struct ElementLists {
    std::vector<pybind11::object> joints;
    std::vector<pybind11::object> actuators;
    std::vector<pybind11::object> links;
    std::vector<pybind11::object> bodies;
    std::vector<pybind11::object> sites;
    // Filled by the geometry views; empty until they are registered.
    std::vector<pybind11::object> geoms;
    std::vector<pybind11::object> floating_bases;
    std::vector<pybind11::object> keyframes;
};

// A new SceneModel object of the compiled model, its element lists built.
pybind11::object make_scene_model(velorin_core::model::Model compiled);

}  // namespace velorin_py::model
