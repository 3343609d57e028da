#pragma once
// The velorin.kvr submodule: its functions and every scene-descriptor class.

#include <pybind11/pybind11.h>

#include "korvane_scene_descriptor/world.hpp"

namespace korvane_scene_descriptor::pybindings {

inline constexpr const char kModuleName[] = "velorin.kvr";
inline constexpr const char kInvalidFormat[] = "Invalid input format:{}, only `mjcf`,`urdf`,`kvr` are allowed";
inline constexpr const char kBuildUnavailable[] = "build is not available in this module";

// Adds the classes in their fixed order.
void register_classes(pybind11::module_& kvr);

// Adds `_from_mjcf_urdf_file`, `from_str`, `from_msgpack` and `build` (the
// given function, which takes a World draft; without one, a `build` that
// raises NotImplementedError), then the classes.
void register_kvr(pybind11::module_& kvr, pybind11::cpp_function build = {});

// The model value of a World draft (TypeError for anything else), and a new
// World draft of a model value: for the module's own functions.
World world_from_draft(pybind11::handle draft);
pybind11::object world_to_draft(const World& world);

}  // namespace korvane_scene_descriptor::pybindings
