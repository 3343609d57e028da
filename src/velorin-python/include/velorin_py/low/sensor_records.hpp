#pragma once
// The compiled sensors of a model as velorin.low records, one list per
// family (site, subtree, joint, contact, touch), and the sensor frames the
// site sensors refer to.

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>

#include "velorin_py/low/low_scene_model.hpp"

namespace velorin_py::low {

bool register_sensor_record(pybind11::module_& low, std::string_view name);

// low_*_sensors and get_sensor_frames.
void add_sensor_tables(pybind11::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>& cls);

}  // namespace velorin_py::low
