// Exception classes are created on first use and never freed: a raise may
// happen before the submodule registers them, and every later read must see
// the class that was raised.

#include "velorin_py/render/errors.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

namespace {

PyObject* make_class(const char* name, const char* doc, PyObject* base) {
    PyObject* type = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
    if (type == nullptr) velor_utils::fatal("Failed to initialize new exception type.");
    return type;
}

// The interpreter lock guards the cell: a static local is initialised once.
#define VELORIN_EXCEPTION_CLASS(fn, name, doc, base)           \
    PyObject* fn() {                                           \
        static PyObject* const type = make_class(name, doc, base); \
        return type;                                           \
    }

}  // namespace

VELORIN_EXCEPTION_CLASS(render_error, "velorin.render.RenderError", "Base class for all render errors", PyExc_Exception)
VELORIN_EXCEPTION_CLASS(render_closed_error, "velorin.render.RenderClosedError", "Raise when the render app is closed",
                        render_error())
VELORIN_EXCEPTION_CLASS(invalid_argument_error, "velorin.render.InvalidArgumentError",
                        " Raise when the given arguments are invalid", render_error())
VELORIN_EXCEPTION_CLASS(invalid_file_error, "velorin.render.InvalidFileError",
                        "Raise when a file to be loaded is invalid", render_error())
VELORIN_EXCEPTION_CLASS(other_render_error, "velorin.render.OtherRenderError", "Other render errors", render_error())
VELORIN_EXCEPTION_CLASS(viewer_error, "velorin.viewer.ViewerError", "Base exception for viewer errors", PyExc_Exception)
VELORIN_EXCEPTION_CLASS(viewer_launch_error, "velorin.viewer.ViewerLaunchError", "Raise when the viewer fails to launch",
                        viewer_error())
VELORIN_EXCEPTION_CLASS(viewer_invalid_argument_error, "velorin.viewer.ViewerInvalidArgumentError",
                        "Raise when invalid arguments are provided", viewer_error())

#undef VELORIN_EXCEPTION_CLASS

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

void raise_closed() { raise(render_closed_error(), std::string(velor_render::kRenderClosed)); }

void raise_render_error(const velor_render::RenderError& error) {
    using Kind = velor_render::RenderError::Kind;
    switch (error.kind) {
        case Kind::Closed: raise_closed();
        case Kind::InvalidArgument: raise(invalid_argument_error(), "Invalid argument");
        case Kind::InvalidFile: raise(invalid_file_error(), "Invalid file");
        case Kind::Capture:
            raise(other_render_error(), fmt::format(fmt::runtime(kCaptureError), error.message));
        case Kind::Other: break;
    }
    raise(other_render_error(), fmt::format(fmt::runtime(kUnknownError), error.message));
}

void register_render_errors(py::module_& module) {
    module.add_object("RenderError", py::handle(render_error()));
    module.add_object("RenderClosedError", py::handle(render_closed_error()));
    module.add_object("InvalidArgumentError", py::handle(invalid_argument_error()));
    module.add_object("InvalidFileError", py::handle(invalid_file_error()));
    module.add_object("OtherRenderError", py::handle(other_render_error()));
}

void register_viewer_errors(py::module_& module) {
    module.add_object("ViewerError", py::handle(viewer_error()));
    module.add_object("ViewerLaunchError", py::handle(viewer_launch_error()));
    module.add_object("ViewerInvalidArgumentError", py::handle(viewer_invalid_argument_error()));
}

}  // namespace velorin_py::render_app
