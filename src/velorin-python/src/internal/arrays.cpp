#include "velorin_py/internal/arrays.hpp"

#include <fmt/format.h>

#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::internal::arrays {

namespace {

bool equal(std::span<const size_t> a, std::span<const size_t> b) { return std::ranges::equal(a, b); }

[[noreturn]] void shape_error(std::string text) { throw py::value_error(std::move(text)); }

}  // namespace

std::string shape_text(std::span<const size_t> shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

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

Shape shape_of(const py::array& array) { return Shape(array.shape(), array.shape() + array.ndim()); }

py::array_t<float> output_array(py::handle out, const Shape& shape, std::string_view argument,
                                std::span<const py::handle> read) {
    if (out.is_none()) return py::array_t<float>(std::vector<py::ssize_t>(shape.begin(), shape.end()));
    if (!py::isinstance<py::array>(out))
        convert::throw_argument_error(
            argument, fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(out), "PyArray<f32>"));
    auto array = py::reinterpret_borrow<py::array>(out);
    // Equivalent in NumPy's sense: a byte-swapped float32 is another dtype.
    if (!array.dtype().equal(py::dtype::of<float>()))
        throw py::type_error(fmt::format(fmt::runtime(kOutDtype), std::string(py::str(array.dtype())), "float32"));
    if ((array.flags() & py::array::c_style) == 0) throw py::value_error(std::string(kOutContiguous));
    if (shape_of(array) != shape)
        throw py::value_error(fmt::format(fmt::runtime(kOutShape), shape_text(shape_of(array)), shape_text(shape)));
    if (!array.writeable()) throw py::value_error(std::string(kOutWritable));
    if (!read.empty()) {
        // Written while the call reads its inputs: refused as an array borrowed by another holder.
        const py::object may_share = py::module_::import("numpy").attr("may_share_memory");
        for (py::handle input : read) {
            if (py::isinstance<py::array>(input) && may_share(out, input).cast<bool>())
                throw py::value_error(std::string(kOutWritable));
        }
    }
    return py::reinterpret_borrow<py::array_t<float>>(out);
}

py::array_t<float> input_array(py::handle value, std::string_view argument) {
    if (py::isinstance<py::array>(value)) {
        auto array = py::reinterpret_borrow<py::array>(value);
        if (array.dtype().is(py::dtype::of<float>()) &&
            (array.flags() & (py::array::c_style | py::array::f_style)) == 0)
            throw py::type_error(std::string(kNotContiguous));
    }
    using Converted = py::array_t<float, py::array::c_style | py::array::forcecast>;
    // NumPy reads None as NaN and a str of digits as a number; neither is an array here.
    const bool refused = value.is_none() || PyUnicode_Check(value.ptr());
    Converted converted = refused ? Converted{} : Converted::ensure(value);
    if (refused || !converted)
        convert::throw_argument_error(
            argument, fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(value), "PyArray<f32>"));
    return converted;
}

FloatValues::FloatValues(py::handle value, std::string_view argument) {
    const auto number = [&](py::handle item) {
        return static_cast<float>(convert::to_double(item, argument));
    };
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
        for (py::handle item : py::reinterpret_borrow<py::sequence>(value)) owned_.push_back(number(item));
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
                held_ = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
                if (!held_) throw py::error_already_set();
            }
            const auto converted = py::reinterpret_borrow<py::array_t<float>>(held_);
            values_ = std::span<const float>(converted.data(), static_cast<size_t>(converted.size()));
            return;
        }
    } else if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) {
        owned_.push_back(number(value));
        values_ = owned_;
        return;
    }
    const std::string type = py::str(py::type::handle_of(value));
    convert::throw_argument_error(argument, fmt::format(fmt::runtime(kNotFloats), type));
}

}  // namespace velorin_py::internal::arrays
