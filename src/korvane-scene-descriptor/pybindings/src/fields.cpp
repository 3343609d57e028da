/*
 * Converts single Python values into C++ field values, and colours and paths back again. An
 * extractor returns a checked value or throws: errors set by the C API mostly travel on as
 * error_already_set, while failed checks made here go out through the raise helpers. Integers
 * first pass through as_index, and paths end in checked_path, so those rules hold for every
 * caller.
 */
#include "korvane_scene_descriptor/pybindings/fields.hpp"

#include <fmt/format.h>

#include "korvane_scene_descriptor/pybindings/file_name.hpp"
#include "korvane_scene_descriptor/pybindings/text_argument.hpp"
#include "velor_utils/format.hpp"

namespace korvane_scene_descriptor::pybindings {

std::string extract_string(py::handle value) {
    if (!PyUnicode_Check(value.ptr())) raise_cannot_convert(value, "PyString");
    return utf8_text(value);
}

bool extract_bool(py::handle value) {
    // Booleans are matched by type and not by truth: an integer 1 ends in raise_cannot_convert.
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    if (type_name(value) == "numpy.bool_") return PyObject_IsTrue(value.ptr()) == 1;
    raise_cannot_convert(value, "PyBool");
}

double extract_float(py::handle value) {
    const double result = PyFloat_AsDouble(value.ptr());
    // -1.0 is also an ordinary value, so only a pending Python error marks a failure.
    if (result == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return result;
}

namespace {
// PyNumber_Index takes integers and objects with __index__ but refuses floats, so 2.0 is a
// TypeError and is not cut to 2. It returns a new reference, which the stolen object then owns.
py::object as_index(py::handle value) {
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(index);
}
}  // namespace

long long extract_signed(py::handle value, long long lowest, long long highest) {
    const py::object index = as_index(value);
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (result == -1 && PyErr_Occurred()) throw py::error_already_set();
    // An integer beyond long long sets overflow and returns -1 with no Python error, so the test
    // above misses it. With limits -128 and 127, 2**70 fails on overflow and 128 on the range;
    // both give the same text.
    if (overflow != 0 || result < lowest || result > highest) raise(PyExc_OverflowError, kOutOfRange);
    return result;
}

unsigned long long extract_unsigned(py::handle value, unsigned long long highest) {
    const py::object index = as_index(value);
    const unsigned long long result = PyLong_AsUnsignedLongLong(index.ptr());
    if (result == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        // Negative and too large integers both land here with Python's own error pending. It is
        // cleared first so that one text covers them and values above highest.
        PyErr_Clear();
        raise(PyExc_OverflowError, kOutOfRange);
    }
    if (result > highest) raise(PyExc_OverflowError, kOutOfRange);
    return result;
}

visuals::Color extract_color(py::handle value) {
    // A four-character string passes this test and the length test, then fails as a TypeError in
    // extract_float.
    if (!PySequence_Check(value.ptr())) raise_cannot_convert(value, "Sequence");
    const Py_ssize_t length = PySequence_Size(value.ptr());
    if (length < 0) throw py::error_already_set();
    if (length != 4) raise(PyExc_ValueError, fmt::format(kSequenceLength, 4, length));
    visuals::Color color;
    for (Py_ssize_t i = 0; i < 4; ++i) {
        const py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(value.ptr(), i));
        if (!item) throw py::error_already_set();
        color.rgba[static_cast<std::size_t>(i)] = static_cast<float>(extract_float(item));
    }
    for (float component : color.rgba) {
        // The range is tested after narrowing to float, so 1.00000001 becomes 1.0f and passes. The
        // negated form also refuses NaN, for which both comparisons are false. All four components
        // are read by then, so the message can show the whole colour.
        if (!(component >= 0.0f && component <= 1.0f)) {
            raise_final(PyExc_ValueError,
                        fmt::format(kColorRange, velor_utils::format::debug(std::span<const float>(color.rgba))));
        }
    }
    return color;
}

py::object color_to_python(const visuals::Color& color) {
    py::list out;
    for (float component : color.rgba) out.append(py::float_(static_cast<double>(component)));
    return out;
}

std::string extract_path(py::handle value, std::string_view argument) {
    if (PyUnicode_Check(value.ptr())) return checked_path(utf8_text(value), argument);
    // Objects with __fspath__, such as pathlib.Path, give their text here; other types leave a
    // TypeError set.
    PyObject* path = PyOS_FSPath(value.ptr());
    if (path == nullptr) throw py::error_already_set();
    const py::object held = py::reinterpret_steal<py::object>(path);
    // A bytes path has no text form that the scene can hold.
    if (!PyUnicode_Check(held.ptr())) raise_cannot_convert(held, "PyString");
    return checked_path(utf8_text(held), argument);
}

py::object path_to_python(const std::string& path) {
    // Looked up once and kept for the life of the process.
    static const py::handle path_class = py::object(py::module_::import("pathlib").attr("Path")).release();
    return path_class(path);
}

py::iterator iterate_items(py::handle value) {
    PyObject* iterator = PyObject_GetIter(value.ptr());
    if (iterator == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::iterator>(iterator);
}

// The path must not be null here, unlike in raise_array_length. Index 2 under "a.b" gives
// "a.b[2]".
std::string element_path(const std::string* path, std::size_t index) {
    return *path + "[" + std::to_string(index) + "]";
}

void raise_array_length(const std::string* path, std::size_t expected, std::size_t count) {
    const std::string text = fmt::format(kArrayLength, expected, count);
    if (path == nullptr) raise(PyExc_ValueError, text);
    raise_final(PyExc_ValueError, *path + ": " + text);
}

}  // namespace korvane_scene_descriptor::pybindings
