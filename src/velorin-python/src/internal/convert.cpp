#include "velorin_py/internal/convert.hpp"

#include <fmt/format.h>

#include <limits>

#include "korvane_scene_descriptor/pybindings/file_name.hpp"
#include "korvane_scene_descriptor/pybindings/text_argument.hpp"

namespace py = pybind11;

namespace velorin_py::convert {

void throw_argument_error(std::string_view name, const std::string& message) {
    throw py::type_error(fmt::format(fmt::runtime(kArgumentError), name, message));
}

void throw_wrong_class(std::string_view name, py::handle value, std::string_view class_name) {
    throw_argument_error(name, fmt::format(fmt::runtime(kCannotConvert), type_name(value), class_name));
}

std::string type_name(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

std::optional<uint64_t> try_unsigned(py::handle value) {
    if (PyUnicode_Check(value.ptr()) || PyFloat_Check(value.ptr())) return std::nullopt;
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    unsigned long long result = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return static_cast<uint64_t>(result);
}

std::optional<bool> try_bool(py::handle value) {
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    // NumPy booleans are not Python bools; they name their type "bool_" (NumPy 1.x) or "bool".
    std::string name = type_name(value);
    if (name == "bool_" || name == "bool") return PyObject_IsTrue(value.ptr()) == 1;
    return std::nullopt;
}

std::optional<uint64_t> try_index(py::handle value) {
    if (try_bool(value)) return std::nullopt;
    return try_unsigned(value);
}

namespace {

[[noreturn]] void throw_overflow(std::string_view name, const std::string& message) {
    PyErr_SetString(PyExc_OverflowError, fmt::format(fmt::runtime(kArgumentError), name, message).c_str());
    throw py::error_already_set();
}

// velorin.NegativeCountError(OverflowError, ValueError): made once and kept
// for the life of the process, as the interpreter's own exception types are.
PyObject* negative_count_error() {
    static PyObject* const type = [] {
        PyObject* bases = PyTuple_Pack(2, PyExc_OverflowError, PyExc_ValueError);
        if (bases == nullptr) throw py::error_already_set();
        PyObject* made = PyErr_NewException("velorin.NegativeCountError", bases, nullptr);
        Py_DECREF(bases);
        if (made == nullptr) throw py::error_already_set();
        return made;
    }();
    return type;
}

[[noreturn]] void throw_negative(std::string_view name) {
    PyErr_SetString(negative_count_error(),
                    fmt::format(fmt::runtime(kArgumentError), name, kNegativeToUnsigned).c_str());
    throw py::error_already_set();
}

// An integer outside the range: too small below `lowest`, else too large.
template <class Limit>
[[noreturn]] void throw_out_of_range(std::string_view name, const py::object& index, Limit lowest, Limit highest) {
    const std::string text = py::str(index);
    const int below = PyObject_RichCompareBool(index.ptr(), py::int_(lowest).ptr(), Py_LT);
    if (below < 0) throw py::error_already_set();
    if (below == 1 && lowest == 0) throw_negative(name);
    if (below == 1) throw_overflow(name, fmt::format(fmt::runtime(kIntTooSmall), text, lowest));
    throw_overflow(name, fmt::format(fmt::runtime(kIntTooLarge), text, highest));
}

}  // namespace

uint64_t to_unsigned(py::handle value, std::string_view name) {
    if (auto result = try_unsigned(value)) return *result;
    PyObject* index =
        PyUnicode_Check(value.ptr()) || PyFloat_Check(value.ptr()) ? nullptr : PyNumber_Index(value.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw_argument_error(name, fmt::format(fmt::runtime(kNotAnInteger), type_name(value)));
    }
    throw_out_of_range(name, py::reinterpret_steal<py::object>(index), uint64_t{0},
                       std::numeric_limits<uint64_t>::max());
}

uint32_t to_unsigned32(py::handle value, std::string_view name) {
    const uint64_t wide = to_unsigned(value, name);
    if (wide > std::numeric_limits<uint32_t>::max()) {
        throw_out_of_range(name, py::int_(wide), uint32_t{0}, std::numeric_limits<uint32_t>::max());
    }
    return static_cast<uint32_t>(wide);
}

int64_t to_signed(py::handle value, std::string_view name) {
    PyObject* index =
        PyUnicode_Check(value.ptr()) || PyFloat_Check(value.ptr()) ? nullptr : PyNumber_Index(value.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw_argument_error(name, fmt::format(fmt::runtime(kNotAnInteger), type_name(value)));
    }
    const py::object held = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(held.ptr(), &overflow);
    if (result == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (overflow != 0)
        throw_out_of_range(name, held, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(result);
}

double to_double(py::handle value, std::string_view name) {
    double result = PyFloat_AsDouble(value.ptr());
    if (result == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        throw_argument_error(name, fmt::format(fmt::runtime(kNotAFloat), type_name(value)));
    }
    return result;
}

bool to_bool(py::handle value, std::string_view name) {
    if (auto result = try_bool(value)) return *result;
    throw_argument_error(name, fmt::format(fmt::runtime(kCantExtract), type_name(value), "bool"));
}

std::string to_string(py::handle value, std::string_view name) {
    if (!PyUnicode_Check(value.ptr()))
        throw_argument_error(name, fmt::format(fmt::runtime(kNotAStr), type_name(value)));
    return korvane_scene_descriptor::pybindings::utf8_text(value, name);
}

std::string to_path(py::handle value, std::string_view name) {
    const py::object path = py::module_::import("os").attr("fspath")(value);
    return korvane_scene_descriptor::pybindings::checked_path(to_string(path, name), name);
}

std::optional<uint64_t> to_optional_unsigned(py::handle value, std::string_view name) {
    if (value.is_none()) return std::nullopt;
    return to_unsigned(value, name);
}

std::optional<uint32_t> to_optional_unsigned32(py::handle value, std::string_view name) {
    if (value.is_none()) return std::nullopt;
    return to_unsigned32(value, name);
}

namespace {

// A sequence other than a str, each item read by `read`.
template <class T, class Read>
std::vector<T> to_vector(py::handle value, std::string_view name, Read&& read) {
    if (PyUnicode_Check(value.ptr())) throw_argument_error(name, fmt::format(fmt::runtime(kCantExtract), "str", "Vec"));
    if (!PySequence_Check(value.ptr()))
        throw_argument_error(name, fmt::format(fmt::runtime(kCantExtract), type_name(value), "Sequence"));
    py::sequence sequence = py::reinterpret_borrow<py::sequence>(value);
    std::vector<T> result;
    result.reserve(sequence.size());
    for (py::handle item : sequence) result.push_back(read(item, name));
    return result;
}

}  // namespace

std::vector<uint64_t> to_unsigned_vector(py::handle value, std::string_view name) {
    return to_vector<uint64_t>(value, name, &to_unsigned);
}

std::vector<std::string> to_string_vector(py::handle value, std::string_view name) {
    return to_vector<std::string>(value, name, &to_string);
}

}  // namespace velorin_py::convert
