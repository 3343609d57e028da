/*
 * Turns Python values into float32 data and checks shapes, layouts and output arrays before
 * numeric code touches them. float_array converts through NumPy, row_major settles the memory
 * order, and input_array joins the two; argument_float_array is the variant that also reports
 * NumPy's ValueError as an argument error. FloatValues is the other way in, for flat lists,
 * scalars and arrays of a few dtypes; it reads in place where it can and otherwise keeps a
 * converted copy. output_array vets an array the caller wants written.
 */
#include "velorin_py/internal/arrays.hpp"

#include <fmt/format.h>

#include <cmath>

#include "velorin_py/internal/chunked_slice.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::internal::arrays {

namespace {

// Compares lengths as well as entries, so shapes of different rank are unequal.
bool equal(std::span<const size_t> a, std::span<const size_t> b) { return std::ranges::equal(a, b); }

// Marked noreturn so that the branches of check_array_shape can end in it without a return value.
[[noreturn]] void shape_error(std::string text) { throw py::value_error(std::move(text)); }

}  // namespace

std::string shape_text(std::span<const size_t> shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

// Sorts a shape into one item or a batch of items. For item shape {7} and row count 4, {7} is
// Single, {4, 7} is Batched, {3, 7} fails on the row count and {2, 2, 7} on the rank. With batched
// false only {7} passes. Without a row count, any number of rows is accepted.
ArrayShape check_array_shape(std::span<const size_t> shape, bool batched, std::span<const size_t> item_shape,
                             std::optional<size_t> row_count) {
    const std::string actual = shape_text(shape);
    const std::string expected = shape_text(item_shape);
    if (!batched) {
        if (equal(shape, item_shape)) return ArrayShape::Single;
        shape_error(fmt::format(fmt::runtime(kInvalidShape), actual, expected));
    }
    if (shape.size() < item_shape.size())
        shape_error(fmt::format(fmt::runtime(kInvalidShapeOrSingle), actual, expected, expected));
    if (shape.size() == item_shape.size()) {
        if (equal(shape, item_shape)) return ArrayShape::Single;
        shape_error(fmt::format(fmt::runtime(kInvalidShape), actual, expected));
    }
    if (shape.size() != item_shape.size() + 1 || !equal(shape.subspan(1), item_shape))
        shape_error(fmt::format(fmt::runtime(kInvalidShapeBatched), actual, expected));
    if (row_count && shape[0] != *row_count)
        shape_error(fmt::format(fmt::runtime(kInvalidRowCount), actual, *row_count, expected, expected));
    return ArrayShape::Batched;
}

// A zero-dimensional array gives an empty shape.
Shape shape_of(const py::array& array) { return Shape(array.shape(), array.shape() + array.ndim()); }

py::array_t<float> output_array(py::handle out, const Shape& shape, std::string_view argument,
                                std::span<const py::handle> read) {
    // The new array's contents are not initialised, so the caller has to write every element.
    if (out.is_none()) return py::array_t<float>(std::vector<py::ssize_t>(shape.begin(), shape.end()));
    if (!py::isinstance<py::array>(out))
        convert::throw_wrong_class(argument, out, kOutClass);
    auto array = py::reinterpret_borrow<py::array>(out);
    // Equivalent in NumPy's sense: a byte-swapped float32 is another dtype.
    if (!array.dtype().equal(py::dtype::of<float>()))
        throw py::type_error(fmt::format(fmt::runtime(kOutDtype), std::string(py::str(array.dtype())), "float32"));
    // Results are written as one row-major run, so a Fortran-ordered or strided array cannot take
    // them even when its shape is right.
    if ((array.flags() & py::array::c_style) == 0) throw py::value_error(std::string(kOutContiguous));
    if (shape_of(array) != shape)
        throw py::value_error(fmt::format(fmt::runtime(kOutShape), shape_text(shape_of(array)), shape_text(shape)));
    if (!array.writeable()) throw py::value_error(std::string(kOutWritable));
    if (!read.empty()) {
        // Written while the call reads its inputs: refused as an array borrowed by another holder.
        const py::object may_share = py::module_::import("numpy").attr("may_share_memory");
        // may_share_memory compares only memory bounds, so it can also refuse two interleaved
        // slices of one array that have no element in common. Inputs that are not arrays are
        // skipped.
        for (py::handle input : read) {
            if (py::isinstance<py::array>(input) && may_share(out, input).cast<bool>())
                throw py::value_error(std::string(kOutWritable));
        }
    }
    // The caller's own array with one more reference, not a copy: writes to the result show up in
    // out.
    return py::reinterpret_borrow<py::array_t<float>>(out);
}

py::array float_array(py::handle value, std::string_view argument) {
    // A native float32 array is returned uncopied with whatever strides it has; callers that need
    // contiguous data must go through row_major.
    if (py::isinstance<py::array>(value) && py::reinterpret_borrow<py::array>(value).dtype().is(py::dtype::of<float>()))
        return py::reinterpret_borrow<py::array>(value);
    // Caught early because NumPy would read None as NaN instead of refusing it.
    if (value.is_none())
        convert::throw_wrong_class(argument, value, "PyArray<f32>");
    const py::module_ numpy = py::module_::import("numpy");
    try {
        // A cast to float32 drops an imaginary part with a warning only: an
        // array's dtype says it at once, anything else is read by NumPy first.
        const py::object converted =
            py::isinstance<py::array>(value) ? py::reinterpret_borrow<py::object>(value) : numpy.attr("asarray")(value);
        if (py::reinterpret_borrow<py::array>(converted).dtype().kind() == 'c')
            convert::throw_argument_error(argument, fmt::format(fmt::runtime(convert::kNotAFloat), "complex"));
        return numpy.attr("asarray")(converted, numpy.attr("float32"));
    } catch (py::error_already_set& error) {
        // Only a TypeError is turned into an argument error here. A ValueError, such as the one
        // for text that is not a number, passes through and is handled by argument_float_array.
        if (!error.matches(PyExc_TypeError)) throw;
        convert::throw_argument_error(argument, py::str(error.value()));
    }
}

// Needs an array that is already float32, since the borrow below does not convert. A slice with
// gaps such as a[:, ::2] is refused; C order is returned as it is, and Fortran order is copied
// into C order. A contiguous one-dimensional array counts as both and is not copied.
py::array_t<float> row_major(const py::array& array) {
    const int flags = array.flags();
    if ((flags & (py::array::c_style | py::array::f_style)) == 0) throw py::type_error(std::string(kNotContiguous));
    if ((flags & py::array::c_style) != 0) return py::reinterpret_borrow<py::array_t<float>>(array);
    auto ordered = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!ordered) throw py::error_already_set();
    return ordered;
}

py::array_t<float> input_array(py::handle value, std::string_view argument) {
    return row_major(float_array(value, argument));
}

// Unlike input_array it leaves the memory layout alone, so the caller can check the shape first
// and the layout afterwards.
py::array argument_float_array(py::handle value, std::string_view argument) {
    try {
        return float_array(value, argument);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_ValueError)) throw;
        convert::throw_argument_error(argument, py::str(error.value()));
    }
}

// Stops at the first bad value and reports its flat index: for [1, NaN, inf] that is 1.
void check_finite(std::span<const float> values, std::string_view argument) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i]))
            throw py::value_error(fmt::format(fmt::runtime(kNotFinite), argument, i, values[i]));
    }
}

// values_ is a view into either owned_, for lists, tuples and scalars, or held_, for arrays.
// shape_ is filled only for arrays, and rows depends on that.
FloatValues::FloatValues(py::handle value, std::string_view argument, bool conversion) : argument_(argument) {
    const auto number = [&](py::handle item) {
        return static_cast<float>(convert::to_double(item, argument));
    };
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
        for (py::handle item : py::reinterpret_borrow<py::sequence>(value)) owned_.push_back(number(item));
        // Set only after the loop, because push_back may move the storage while the list grows.
        values_ = owned_;
        return;
    }
    if (py::isinstance<py::array>(value)) {
        auto array = py::reinterpret_borrow<py::array>(value);
        const bool floats = array.dtype().is(py::dtype::of<float>());
        if (floats || array.dtype().is(py::dtype::of<double>()) || array.dtype().is(py::dtype::of<int32_t>()) ||
            array.dtype().is(py::dtype::of<int64_t>())) {
            if ((array.flags() & (py::array::c_style | py::array::f_style)) == 0)
                throw py::type_error(std::string(kNotContiguous));
            // Row-major order: a float32 array in C order is read in place, the
            // rest converted (and reordered) once.
            if (floats && (array.flags() & py::array::c_style) != 0) {
                held_ = array;
            } else {
                // Makes a C-ordered float32 copy, so the view below reads elements in row-major
                // order whatever the source's order was.
                held_ = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
                if (!held_) throw py::error_already_set();
            }
            shape_ = shape_of(array);
            const auto converted = py::reinterpret_borrow<py::array_t<float>>(held_);
            values_ = std::span<const float>(converted.data(), static_cast<size_t>(converted.size()));
            return;
        }
    } else if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) {
        owned_.push_back(number(value));
        values_ = owned_;
        return;
    }
    // Also reached by arrays whose dtype is not one of the four above, for example int16. The
    // conversion flag only selects which kind of error is raised.
    const std::string message = fmt::format(fmt::runtime(kNotFloats), std::string(py::str(py::type::handle_of(value))));
    if (!conversion) throw py::type_error(message);
    convert::throw_argument_error(argument, message);
}

// Checks that the flat values make count groups of width each. For width 7 and count 3, 21 values
// pass, 20 are not divisible, and 14 make only 2 groups. With width 0 the count is not compared.
std::span<const float> FloatValues::groups(size_t width, size_t count, bool finite) const {
    // A width of 0 takes only an empty value (a round trip of no columns).
    if (width == 0 && !values_.empty()) throw py::value_error(std::string(kChunkSizeZero));
    if (width != 0 && values_.size() % width != 0)
        throw py::value_error(fmt::format(fmt::runtime(kNotDivisible), values_.size(), width));
    if (width != 0 && values_.size() / width != count)
        throw py::value_error(fmt::format(fmt::runtime(kInconsistentLength), count, values_.size() / width));
    if (finite) check_finite();
    return values_;
}

// groups looks only at the total, so a (7, 3) array would pass for 3 rows of 7. Here an array of
// two or more dimensions must have count as its first dimension, and the product of the others
// must equal width: (3, 7) and (3, 1, 7) pass. Flat values go straight to groups.
std::span<const float> FloatValues::rows(size_t width, size_t count) const {
    if (shape_.size() > 1) {
        size_t row = 1;
        for (size_t dim : std::span<const size_t>(shape_).subspan(1)) row *= dim;
        if (shape_[0] != count || row != width)
            throw py::value_error(fmt::format(fmt::runtime(kInvalidGroups), shape_text(shape_), count, width));
    }
    return groups(width, count);
}

void FloatValues::check_finite() const { arrays::check_finite(values_, argument_); }

}  // namespace velorin_py::internal::arrays
