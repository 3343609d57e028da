// velorin.render: its classes and exception classes in their fixed order.

#include "velorin_py/dlpack_ext/tensor.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/render_app.hpp"
#include "velorin_py/render/settings.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

// Fills the Python module by running the registration functions one after another, the dlpack_ext
// submodule last. pybind11 needs a base class or a default argument's type registered before its
// use, so check such dependencies before moving a call.
void register_render(py::module_& module) {
    register_render_app(module);
    register_input(module);
    register_render_errors(module);
    register_render_opt(module);
    register_render_ui(module);
    register_color(module);
    register_render_settings(module);
    register_gizmos(module);
    register_image(module);
    register_cameras(module);
    register_render_widgets(module);
    register_widgets(module);
    dlpack_ext::register_exper_submodule(module);
}

}  // namespace velorin_py::render_app
