#pragma once
// Options and ReportFlags: live views of a SceneModel's simulation options
// and contact-report switches. Each holds its SceneModel; a change applies to
// every world of the model from its next step on.

#include <pybind11/pybind11.h>

#include <string_view>

namespace velorin_py::model {

inline constexpr std::string_view kTimestepNotPositive = "Timestep must be positive.";
inline constexpr std::string_view kTimestepNotFinite = "Timestep must be finite, got {}.";
inline constexpr std::string_view kGravityNotFinite = "Gravity must be finite, got {}.";
inline constexpr std::string_view kMaxIterationsZero = "Max iterations must be greater than zero.";
inline constexpr std::string_view kToleranceNotPositive = "Solver tolerance must be positive.";
inline constexpr std::string_view kGravityShape =
    "Gravity must be a numpy array of shape (3,) or a list of three floats.";
inline constexpr std::string_view kNoContactModel = "the model has no contact model";

// New views bound to the SceneModel object `scene_model`.
pybind11::object make_options(pybind11::object scene_model);
pybind11::object make_report_flags(pybind11::object scene_model);

void register_options(pybind11::module_& module);
void register_report_flags(pybind11::module_& module);

}  // namespace velorin_py::model
