#include "korvane_scene_descriptor/pybindings/errors.hpp"

#include <fmt/format.h>

#include "velor_utils/utf8.hpp"

namespace korvane_scene_descriptor::pybindings {

namespace {
// Marks an exception instance whose text is complete.
constexpr const char kFinalMarker[] = "_velorin_final";

// A class as users name it: 'JointSensor', not its module path.
std::string class_name(py::handle value) {
    const py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())));
    return py::str(type.attr("__name__")).cast<std::string>();
}
}  // namespace

void raise(PyObject* type, const std::string& message) {
    // Python drops the whole text of a message that is not UTF-8.
    PyErr_SetString(type, velor_utils::utf8::to_lossy(message).c_str());
    throw py::error_already_set();
}

void raise_final(PyObject* type, const std::string& message) {
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    error.attr(kFinalMarker) = true;
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

void forbid_construction(py::handle cls, std::string_view name) {
    const std::string text = fmt::format(kNoConstructor, name);
    cls.attr("__init__") = py::cpp_function([text](py::args, py::kwargs) { raise(PyExc_TypeError, text); },
                                            py::name("__init__"), py::is_method(cls), py::doc(kNotConstructibleDoc));
}

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

std::string repr_text(py::handle value) {
    try {
        return py::repr(value).cast<std::string>();
    } catch (py::error_already_set&) {
        // Only a path text: a key that cannot show itself is named by its role.
        return "<key>";
    }
}

void raise_cannot_convert(py::handle value, std::string_view target) {
    raise(PyExc_TypeError, fmt::format(kCannotConvert, class_name(value), target));
}

void rethrow_with_path(const std::string& path, py::error_already_set& error) {
    if (py::hasattr(error.value(), kFinalMarker)) throw std::move(error);
    std::string text;
    const py::handle type = error.type();
    text = py::str(type.attr("__name__")).cast<std::string>();
    try {
        text += ": " + py::str(error.value()).cast<std::string>();
    } catch (py::error_already_set&) {
        text += ": <exception str() failed>";
    }
    raise_final(PyExc_TypeError, path + ": " + text);
}

SharedBorrow::SharedBorrow(BorrowFlag& flag) : flag_(flag) {
    if (flag.exclusive) raise(PyExc_RuntimeError, kMutablyBorrowed);
    ++flag.shared;
}

ExclusiveBorrow::ExclusiveBorrow(BorrowFlag& flag) : flag_(flag) {
    // A writer is refused alike whether readers or another writer hold it.
    if (flag.exclusive || flag.shared > 0) raise(PyExc_RuntimeError, kBorrowed);
    flag.exclusive = true;
}

}  // namespace korvane_scene_descriptor::pybindings
