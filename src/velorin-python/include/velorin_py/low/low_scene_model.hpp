#pragma once
// LowSceneModel: the compiled model's internal tables (the low-level tree,
// its limits, springs, dampings and friction losses, collision pairs) copied
// into new Python lists on every read. It holds the C++ model, not the
// Python SceneModel, so the two make no reference cycle.

#include <pybind11/pybind11.h>

#include <memory>

#include "velorin_py/model/scene_model.hpp"

namespace velorin_py::low {

inline constexpr std::string_view kInvalidKeyType = "Invalid argument type: {}";

class LowSceneModel {
public:
    explicit LowSceneModel(std::shared_ptr<model::SceneModel> scene) : scene(std::move(scene)) {}
    std::shared_ptr<model::SceneModel> scene;
};

// The one LowSceneModel of `self` (a SceneModel) while any reference to it lives.
pybind11::object low_of(pybind11::handle self);

void register_low_scene_model(pybind11::module_& low);

}  // namespace velorin_py::low
