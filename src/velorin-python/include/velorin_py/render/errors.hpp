#pragma once
// The exception classes of velorin.render and velorin.viewer, made once per
// process, and the conversion of a render client's error into one of them.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "velor_render/render_error.hpp"

namespace velorin_py::render_app {

inline constexpr std::string_view kNotLaunched = "Render app is not launched, please call `launch` a model file first";
inline constexpr std::string_view kUnknownError = "Unknown error:{}";
inline constexpr std::string_view kCaptureError = "Capture error:{}";

// Each returns the process-wide class, creating it (and its base) on first use.
PyObject* render_error();
PyObject* render_closed_error();
PyObject* invalid_argument_error();
PyObject* invalid_file_error();
PyObject* other_render_error();
PyObject* viewer_error();
PyObject* viewer_launch_error();
PyObject* viewer_invalid_argument_error();

// Sets `type` with `message` as the pending Python exception and throws.
[[noreturn]] void raise(PyObject* type, const std::string& message);
[[noreturn]] void raise_closed();
// The Python exception for a client error.
[[noreturn]] void raise_render_error(const velor_render::RenderError& error);

void register_render_errors(pybind11::module_& module);
void register_viewer_errors(pybind11::module_& module);

}  // namespace velorin_py::render_app
