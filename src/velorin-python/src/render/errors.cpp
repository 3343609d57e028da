// Exception classes are created on first use and never freed: a raise may
// happen before the submodule registers them, and every later read must see
// the class that was raised.

#include "velorin_py/render/errors.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

namespace {

// Each value is an index into kClasses and into the cells of class_of, so a new entry needs its
// row at the same position in the table. kClassCount must stay last, since it sizes both arrays.
enum Class : size_t {
    kRenderError,
    kRenderClosedError,
    kInvalidArgumentError,
    kInvalidFileError,
    kOtherRenderError,
    kViewerError,
    kViewerLaunchError,
    kViewerInvalidArgumentError,
    kClassCount,
};

// One past the last valid index, so it cannot be mistaken for a row of the table.
inline constexpr size_t kNoBase = kClassCount;  // the built-in Exception

struct ClassSpec {
    const char* qualified_name;
    const char* doc;
    size_t base;
};

// A row's base is the index of another row or kNoBase. Following the bases must end at kNoBase, or
// class_of would recurse without end.
constexpr ClassSpec kClasses[kClassCount] = {
    {"velorin.render.RenderError", "Base class for all render errors", kNoBase},
    {"velorin.render.RenderClosedError", "Raise when the render app is closed", kRenderError},
    {"velorin.render.InvalidArgumentError", " Raise when the given arguments are invalid", kRenderError},
    {"velorin.render.InvalidFileError", "Raise when a file to be loaded is invalid", kRenderError},
    {"velorin.render.OtherRenderError", "Other render errors", kRenderError},
    {"velorin.viewer.ViewerError", "Base exception for viewer errors", kNoBase},
    {"velorin.viewer.ViewerLaunchError", "Raise when the viewer fails to launch", kViewerError},
    {"velorin.viewer.ViewerInvalidArgumentError", "Raise when invalid arguments are provided", kViewerError},
};

// The cells are read and written under the interpreter lock only.
PyObject* class_of(size_t index) {
    static PyObject* cells[kClassCount] = {};
    if (cells[index] == nullptr) {
        const ClassSpec& spec = kClasses[index];
        // The parent is made first and kept in its own cell. With no class made yet,
        // kViewerLaunchError (6) has base 5, so class_of(5) creates ViewerError from
        // PyExc_Exception, and row 6 is then created below it.
        PyObject* base = spec.base == kNoBase ? PyExc_Exception : class_of(spec.base);
        PyObject* type = PyErr_NewExceptionWithDoc(spec.qualified_name, spec.doc, base, nullptr);
        if (type == nullptr) velor_utils::fatal("Failed to initialize new exception type.");
        cells[index] = type;
    }
    return cells[index];
}

}  // namespace

PyObject* render_error() { return class_of(kRenderError); }
PyObject* render_closed_error() { return class_of(kRenderClosedError); }
PyObject* invalid_argument_error() { return class_of(kInvalidArgumentError); }
PyObject* invalid_file_error() { return class_of(kInvalidFileError); }
PyObject* other_render_error() { return class_of(kOtherRenderError); }
PyObject* viewer_error() { return class_of(kViewerError); }
PyObject* viewer_launch_error() { return class_of(kViewerLaunchError); }
PyObject* viewer_invalid_argument_error() { return class_of(kViewerInvalidArgumentError); }

// The Python error must be set before the throw, because the constructor of error_already_set
// takes over the pending error. c_str() makes the text end at the first null byte.
void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

void raise_closed() { raise(render_closed_error(), std::string(velor_render::kRenderClosed)); }

void raise_render_error(const velor_render::RenderError& error) {
    using Kind = velor_render::RenderError::Kind;
    // Only Other needs a break, because raise and raise_closed leave by throwing. Closed,
    // InvalidArgument and InvalidFile use fixed texts and drop error.message.
    switch (error.kind) {
        case Kind::Closed: raise_closed();
        case Kind::InvalidArgument: raise(invalid_argument_error(), "Invalid argument");
        case Kind::InvalidFile: raise(invalid_file_error(), "Invalid file");
        case Kind::Capture:
            raise(other_render_error(), fmt::format(fmt::runtime(kCaptureError), error.message));
        case Kind::Other: break;
    }
    // Reached for Other, and also for a kind value that matches none of the cases.
    raise(other_render_error(), fmt::format(fmt::runtime(kUnknownError), error.message));
}

void register_render_errors(py::module_& module) {
    // add_object takes a reference of its own for the module, so the one kept in class_of's cell
    // does not depend on the module's lifetime.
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
