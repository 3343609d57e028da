/*
 * Moves vectors, quaternions, matrices and lists between C++ values and the NumPy arrays that
 * drafts store. numeric_into_storage copies values out as they are; numeric_from_storage checks
 * the shape again before copying back, since Python code may have changed the array in between.
 * Quaternions are normalised on the way back and not on the way out. Index values have a separate
 * check that runs before they are narrowed to 32 bits.
 */
#include "korvane_scene_descriptor/pybindings/wrappers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvane_math/quaternion_row.hpp"
#include "velor_utils/format.hpp"

namespace korvane_scene_descriptor::pybindings {

std::string shape_text(const py::array& array) {
    std::string text = "[";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + "]";
}

// The dimension count is tested first because shape(1) throws on an array with fewer than two. A
// flat array of three is refused and shown as "[3]".
void check_rows(const py::array& array, std::size_t width) {
    if (array.ndim() != 2 || array.shape(1) != static_cast<py::ssize_t>(width)) {
        raise(PyExc_ValueError, fmt::format(kRowsShape, width, shape_text(array)));
    }
}

namespace {

template <class Number, class Holds>
void check_each(const py::array& natural, Holds holds) {
    // The copy is made contiguous when it has to be, so the plain pointer walk below also covers
    // slices with strides. Number is the widest type of its kind used here, which keeps small
    // integers and half floats exact.
    const auto array = py::array_t<Number, py::array::c_style | py::array::forcecast>::ensure(natural);
    const Number* values = array.data();
    for (py::ssize_t i = 0; i < array.size(); ++i) {
        if (!holds(values[i])) raise(PyExc_ValueError, fmt::format(kIndexValue, values[i]));
    }
}

}  // namespace

py::handle numpy_asarray() {
    // The handle is released and never dropped, so no destructor touches Python after the
    // interpreter has ended.
    static const py::handle asarray = py::object(py::module_::import("numpy").attr("asarray")).release();
    return asarray;
}

// Checks values while they still have their natural type, because a cast to uint32 could wrap -1
// to 4294967295 and cut 1.5 to 1. Where the check passes, the array it looked at is returned, so
// the caller converts the same values.
py::object check_index_values(py::handle value) {
    const py::object given = py::reinterpret_borrow<py::object>(value);
    // A native uint32 array cannot hold a bad value and skips the scan. The test is for the very
    // dtype object, so a byte-swapped uint32 takes the 'u' branch instead.
    if (py::isinstance<py::array>(value) &&
        py::reinterpret_borrow<py::array>(value).dtype().is(py::dtype::of<std::uint32_t>())) {
        return given;
    }
    py::array natural;
    try {
        natural = numpy_asarray()(value);
    } catch (py::error_already_set&) {
        return given;  // the conversion proper reports it
    }
    // The largest uint32, which a double holds exactly, so the integer casts below lose nothing.
    constexpr double kLargest = 4294967295.0;
    switch (natural.dtype().kind()) {
        case 'i':
            check_each<std::int64_t>(natural, [](std::int64_t v) { return v >= 0 && v <= std::int64_t(kLargest); });
            return natural;
        case 'u':
            check_each<std::uint64_t>(natural, [](std::uint64_t v) { return v <= std::uint64_t(kLargest); });
            return natural;
        case 'f':
            // 3.0 passes and 3.5 fails, as its floor is 3.0. NaN fails the first comparison and
            // infinity the second. An empty list arrives as float64 and passes with nothing to
            // test.
            check_each<double>(natural, [](double v) { return v >= 0.0 && v <= kLargest && std::floor(v) == v; });
            return natural;
        case 'b':
            return natural;
        default:
            return given;  // other kinds are NumPy's to refuse, with its own text
    }
}

namespace {

// Without a base object array_t copies the values, so callers may pass a local buffer.
py::object flat(const float* values, py::ssize_t count) { return py::array_t<float>(count, values); }

}  // namespace

py::object numeric_into_storage(const Vec3& value) { return flat(value.data, 3); }

py::object numeric_into_storage(const Quat& value) {
    const float components[4] = {value.x, value.y, value.z, value.w};
    return flat(components, 4);
}

py::object numeric_into_storage(const Mat3& value) {
    // The nine floats keep Mat3's own order, and the reading overload copies them back the same
    // way.
    py::array_t<float> array({3, 3});
    std::memcpy(array.mutable_data(), value.data, sizeof(value.data));
    return array;
}

py::object numeric_into_storage(const std::vector<float>& value) {
    return flat(value.data(), static_cast<py::ssize_t>(value.size()));
}

py::object numeric_into_storage(const std::vector<Vec3>& value) {
    // An empty list still gets shape (0, 3), which check_rows accepts on the way back.
    py::array_t<float> array({static_cast<py::ssize_t>(value.size()), py::ssize_t{3}});
    float* out = array.mutable_data();
    for (const Vec3& v : value) {
        for (float component : v.data) *out++ = component;
    }
    return array;
}

void numeric_from_storage(py::handle stored, Vec3& out) {
    // Counted over the whole shape: a stored array reshaped in place to
    // (1, 3) is still three components.
    py::array_t<float> array = stored_array<float>(stored);
    if (array.size() != 3) raise(PyExc_ValueError, fmt::format(kVectorLength, 3, array.size()));
    std::memcpy(out.data, array.data(), sizeof(out.data));
}

void numeric_from_storage(py::handle stored, Quat& out) {
    py::array_t<float> array = stored_array<float>(stored);
    if (array.size() != 4) raise(PyExc_ValueError, fmt::format(kQuatLength, array.size()));
    const float* q = array.data();
    // A stored (0, 0, 0, 2) comes back as (0, 0, 0, 1), while all zeros raise ValueError.
    out = unit_quaternion(q, kQuatNorm);
}

// q must point at four floats, and message needs one placeholder for their text. fmt::runtime is
// required because the format string is not known at compile time.
Quat unit_quaternion(const float* q, const char* message) {
    const std::optional<korvane_math::Quat> unit = korvane_math::normalised_quaternion(q);
    if (!unit) {
        raise(PyExc_ValueError,
              fmt::format(fmt::runtime(message), velor_utils::format::debug(std::span<const float>(q, 4))));
    }
    return Quat{*unit};
}

void numeric_from_storage(py::handle stored, Mat3& out) {
    py::array_t<float> array = stored_rows<float>(stored);
    // The shape matters here, not just the count: nine values in a flat array are refused.
    if (array.ndim() != 2 || array.shape(0) != 3 || array.shape(1) != 3) {
        raise(PyExc_ValueError, fmt::format(kMatrixShape, shape_text(array)));
    }
    std::memcpy(out.data, array.data(), sizeof(out.data));
}

void numeric_from_storage(py::handle stored, std::vector<float>& out) {
    py::array_t<float> array = stored_array<float>(stored);
    out.assign(array.data(), array.data() + array.size());
}

void numeric_from_storage(py::handle stored, std::vector<Vec3>& out) {
    py::array_t<float> array = stored_rows<float>(stored);
    check_rows(array, 3);
    // The shape is known to be N by 3 by now. The single copy relies on Vec3 being three packed
    // floats.
    out.resize(static_cast<std::size_t>(array.shape(0)));
    // An empty array may have no buffer at all.
    if (!out.empty()) std::memcpy(out.data(), array.data(), sizeof(float) * 3 * out.size());
}

}  // namespace korvane_scene_descriptor::pybindings
