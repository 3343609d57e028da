#pragma once
// Numeric fields as NumPy arrays: 3-vectors and quaternions (float32, one
// dimension), lists of floats, lists of k-vectors ((M, k) float32), lists of
// index triples ((M, 3) uint32) and 3x3 matrices. A stored array is the
// draft's own object: changes made in place are read by the next to_model,
// which checks its shape then. Quaternions are kept as given and normalised
// when read back.

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/pybindings/errors.hpp"

namespace korvane_scene_descriptor::pybindings {

inline constexpr const char kNotContiguous[] = "The given array is not contiguous";
inline constexpr const char kVectorLength[] = "Expected {} elements, got {}";
inline constexpr const char kQuatLength[] = "UnitQuat requires exactly 4 elements, got {}";
inline constexpr const char kRowsShape[] = "Expected (M, {}) array, got shape {}";
inline constexpr const char kMatrixShape[] = "Expected (3, 3) array, got shape {}";
inline constexpr const char kQuatNorm[] = "Quaternion must have a finite, non-zero norm, got {}";
// NumPy would read a text as one string element and fail on its value.
inline constexpr const char kTextNotArray[] = "Can't extract `str` to `Vec`";
// The array kinds named when a value converts to an array of another dimension count.
inline constexpr const char kFlatArrayKind[] = "PyArray1<f32>";
inline constexpr const char kFloatRowsKind[] = "PyArray2<f32>";
inline constexpr const char kIndexRowsKind[] = "PyArray2<u32>";
inline constexpr const char kIndexValue[] = "Indices must be whole numbers from 0 to 4294967295, got {}";

// TypeError kNotContiguous, raised as its own kind so that a caller can let
// the refusal of an array's layout pass as it is.
class NotContiguous : public py::error_already_set {};
[[noreturn]] inline void raise_not_contiguous() {
    PyErr_SetString(PyExc_TypeError, kNotContiguous);
    throw NotContiguous();
}

// The shape of an array as "[3, 3]".
std::string shape_text(const py::array& array);

// numpy.asarray, looked up once and kept for the life of the process (never
// released after the interpreter has gone).
py::handle numpy_asarray();

// ValueError kIndexValue unless every number of `value` (integers, floats or
// booleans as NumPy reads them) is a whole number that an unsigned 32-bit
// index holds: NumPy's own cast would wrap -1 or 2**33 and cut 2.5 to a
// valid-looking vertex index. Returns the numeric array it read, so that the
// caller converts it rather than the sequence again; anything else (other
// kinds are left to NumPy's conversion) comes back as given.
py::object check_index_values(py::handle value);

// The given value as an array of `Element` for a field of `dimensions` (1 or
// 2) dimensions. Two-dimensional values are read by row and column, so any
// view of that element type is taken and comes back C-ordered (copied only
// when it is not). A flat field takes a NumPy array of any shape but none
// (a view of the element type must be contiguous in C or Fortran order) and
// reads any other sequence of numbers item by item; what NumPy makes of the
// rest must be one-dimensional, so a nested list is no vector. A result of
// another dimension count is refused as a wrong kind of object.
template <class Element>
py::array_t<Element> as_array(py::handle value, int dimensions);

// A stored array read back: its element type is checked, and that it is
// contiguous (flat fields, read in memory order).
template <class Element>
py::array_t<Element> stored_array(py::handle stored);

// A stored array of rows read back: its element type is checked; any view
// comes back C-ordered.
template <class Element>
py::array_t<Element> stored_rows(py::handle stored);

// Numeric field types and their element type and row width (1 for a flat
// vector of floats, k for rows of k values).
template <class F>
struct NumericField : std::false_type {};
template <>
struct NumericField<Vec3> : std::true_type {};
template <>
struct NumericField<Quat> : std::true_type {};
template <>
struct NumericField<Mat3> : std::true_type {};
template <>
struct NumericField<std::vector<float>> : std::true_type {};
template <>
struct NumericField<std::vector<Vec3>> : std::true_type {};
template <class T, std::size_t K>
struct NumericField<std::vector<Vector<T, K>>> : std::true_type {};

template <class F>
inline constexpr bool is_numeric_field_v = NumericField<F>::value;

// One numeric field type: the model value to a new array and back.
py::object numeric_into_storage(const Vec3& value);
py::object numeric_into_storage(const Quat& value);
py::object numeric_into_storage(const Mat3& value);
py::object numeric_into_storage(const std::vector<float>& value);
py::object numeric_into_storage(const std::vector<Vec3>& value);
template <class T, std::size_t K>
py::object numeric_into_storage(const std::vector<Vector<T, K>>& value);

void numeric_from_storage(py::handle stored, Vec3& out);
void numeric_from_storage(py::handle stored, Quat& out);
void numeric_from_storage(py::handle stored, Mat3& out);
void numeric_from_storage(py::handle stored, std::vector<float>& out);
void numeric_from_storage(py::handle stored, std::vector<Vec3>& out);
template <class T, std::size_t K>
void numeric_from_storage(py::handle stored, std::vector<Vector<T, K>>& out);

// q[0..3] scaled to unit length; ValueError `message` (with the components)
// when its length is zero or not finite: such a quaternion has no direction.
Quat unit_quaternion(const float* q, const char* message);

// A value given to a setter or constructor as a new stored array (copied once).
template <class F>
py::object numeric_from_set(py::handle value);

// ---------------------------------------------------------------------------

inline bool is_contiguous(const py::array& array) {
    return (array.flags() & (py::array::c_style | py::array::f_style)) != 0;
}

template <class Element>
py::array_t<Element> c_ordered(const py::array& array) {
    if (array.flags() & py::array::c_style) return py::reinterpret_borrow<py::array_t<Element>>(array);
    return py::array_t<Element, py::array::c_style>::ensure(array);
}

// A sequence of numbers as a new one-dimensional float32 array, or an empty
// handle when an item has no float conversion (the caller then asks NumPy).
inline py::object items_as_floats(py::handle value) {
    const Py_ssize_t count = PySequence_Size(value.ptr());
    if (count < 0) {
        PyErr_Clear();
        return {};
    }
    py::array_t<float> array(static_cast<py::ssize_t>(count));
    float* out = array.mutable_data();
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_GetItem(value.ptr(), i);
        const double number = item ? PyFloat_AsDouble(item) : -1.0;
        Py_XDECREF(item);
        if (number == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return {};
        }
        out[i] = static_cast<float>(number);
    }
    return array;
}

template <class Element>
py::array_t<Element> as_array(py::handle given, int dimensions) {
    py::handle value = given;
    if (PyUnicode_Check(value.ptr())) raise(PyExc_TypeError, kTextNotArray);
    py::object checked;
    if constexpr (std::is_integral_v<Element>) {
        checked = check_index_values(given);
        value = checked;
    }
    const char* kind = dimensions == 1 ? kFlatArrayKind : std::is_same_v<Element, float> ? kFloatRowsKind : kIndexRowsKind;
    const py::handle asarray = numpy_asarray();
    if (py::isinstance<py::array>(value)) {
        py::array array = py::reinterpret_borrow<py::array>(value);
        const bool same_type = array.dtype().is(py::dtype::of<Element>());
        if (same_type && array.ndim() == dimensions) {
            if (dimensions == 2) return c_ordered<Element>(array);
            if (!is_contiguous(array)) raise_not_contiguous();
            return py::reinterpret_borrow<py::array_t<Element>>(array);
        }
        // Rows are NumPy's to convert; a flat field goes item by item like any
        // other sequence, so a column (3, 1) gives three numbers where a row
        // (1, 3) or a matrix is refused: a batch of worlds never passes for one.
        if (dimensions == 2) {
            array = py::array_t<Element, py::array::c_style>::ensure(asarray(value, py::dtype::of<Element>()));
            if (array.ndim() != 2) raise_cannot_convert(array, kind);
            return py::reinterpret_borrow<py::array_t<Element>>(array);
        }
    }
    if constexpr (std::is_same_v<Element, float>) {
        if (dimensions == 1 && PySequence_Check(value.ptr())) {
            py::object items = items_as_floats(value);
            if (items) return py::reinterpret_borrow<py::array_t<Element>>(items);
        }
    }
    // Anything else (nested lists among them) is NumPy's to convert, and must
    // come out with the field's dimension count.
    py::array array = py::array_t<Element, py::array::c_style>::ensure(asarray(value, py::dtype::of<Element>()));
    if (array.ndim() != dimensions) raise_cannot_convert(array, kind);
    return py::reinterpret_borrow<py::array_t<Element>>(array);
}

template <class Element>
py::array typed_stored_array(py::handle stored) {
    if (!py::isinstance<py::array>(stored)) raise_cannot_convert(stored, "PyArray");
    py::array array = py::reinterpret_borrow<py::array>(stored);
    if (!array.dtype().is(py::dtype::of<Element>())) raise_cannot_convert(stored, "PyArray");
    return array;
}

template <class Element>
py::array_t<Element> stored_array(py::handle stored) {
    py::array array = typed_stored_array<Element>(stored);
    if (!is_contiguous(array)) raise_not_contiguous();
    return py::reinterpret_borrow<py::array_t<Element>>(array);
}

template <class Element>
py::array_t<Element> stored_rows(py::handle stored) {
    return c_ordered<Element>(typed_stored_array<Element>(stored));
}

template <class T, std::size_t K>
py::object numeric_into_storage(const std::vector<Vector<T, K>>& value) {
    py::array_t<T> array({static_cast<py::ssize_t>(value.size()), static_cast<py::ssize_t>(K)});
    T* out = array.mutable_data();
    for (const auto& row : value) {
        for (std::size_t k = 0; k < K; ++k) *out++ = row[k];
    }
    return array;
}

void check_rows(const py::array& array, std::size_t width);

template <class T, std::size_t K>
void numeric_from_storage(py::handle stored, std::vector<Vector<T, K>>& out) {
    py::array_t<T> array = stored_rows<T>(stored);
    check_rows(array, K);
    const T* in = array.data();
    out.resize(static_cast<std::size_t>(array.shape(0)));
    for (auto& row : out) {
        for (std::size_t k = 0; k < K; ++k) row[k] = *in++;
    }
}

template <class F>
py::object numeric_from_set(py::handle value) {
    F model{};
    if constexpr (std::is_same_v<F, Vec3> || std::is_same_v<F, Quat>) {
        const py::array_t<float> given = as_array<float>(value, 1);
        const py::array_t<float> array(given.size(), given.data(), given);
        if constexpr (std::is_same_v<F, Quat>) {
            // Kept as given: the norm is checked when the draft is converted.
            if (array.size() != 4) raise(PyExc_ValueError, fmt::format(kQuatLength, array.size()));
            return py::array_t<float>(4, array.data());
        } else {
            numeric_from_storage(array, model);
        }
    } else if constexpr (std::is_same_v<F, std::vector<float>>) {
        numeric_from_storage(as_array<float>(value, 1), model);
    } else if constexpr (std::is_same_v<F, Mat3>) {
        numeric_from_storage(as_array<float>(value, 2), model);
    } else {
        using Element = std::remove_cvref_t<decltype(model[0][0])>;
        numeric_from_storage(as_array<Element>(value, 2), model);
    }
    return numeric_into_storage(model);
}

}  // namespace korvane_scene_descriptor::pybindings
