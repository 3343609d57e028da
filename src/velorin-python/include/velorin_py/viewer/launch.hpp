#pragma once
// velorin.viewer.launch: the interactive viewer on one model, run on the
// calling thread with the interpreter lock held until its window closes.

#include <pybind11/pybind11.h>

#include <string_view>

namespace velorin_py::viewer {

inline constexpr std::string_view kUnsupportedData = "Unsupported data type: expected SceneData, got {}";
inline constexpr std::string_view kManyWorlds =
    "Interactive viewer does not support multiple Data instances. Got {} instances, expected 1";
inline constexpr std::string_view kLaunchFailed = "Failed to launch viewer: {}";

void register_viewer_launch(pybind11::module_& module);

}  // namespace velorin_py::viewer
