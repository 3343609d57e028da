#pragma once
// velorin._run_with_render_main_thread: a user script on a spawned thread
// while the process main thread serves the render service dispatched to it.

#include <pybind11/pybind11.h>

namespace velorin_py::launcher {

void register_launcher_functions(pybind11::module_& module);

}  // namespace velorin_py::launcher
