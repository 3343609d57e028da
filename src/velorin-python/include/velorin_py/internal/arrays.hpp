#pragma once
// NumPy arrays in and out: the shape check of per-world inputs (one value
// for every world, or one row per world) and float32 outputs of shape
// (batch shape, item shape), allocated here or checked when the caller gives one.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorin_py::internal::arrays {

inline constexpr std::string_view kInvalidShape = "Invalid array shape: {}. Expected shape: {}.";
inline constexpr std::string_view kInvalidShapeOrSingle = "Invalid array shape: {}. Expected shape: [N, {}] or {}.";
inline constexpr std::string_view kInvalidShapeBatched = "Invalid array shape: {}. Expected shape: [N, {}].";
inline constexpr std::string_view kInvalidRowCount = "Invalid array shape: {}. Expected shape: [{}, {}] or {}.";

inline constexpr std::string_view kOutDtype = "output array dtype {} does not match expected dtype {}";
inline constexpr std::string_view kOutContiguous = "output array must be C-contiguous";
inline constexpr std::string_view kOutShape = "output array shape {} does not match expected shape {}";
inline constexpr std::string_view kOutWritable = "output array must be writable and not currently borrowed";
inline constexpr std::string_view kNotContiguous = "The given array is not contiguous";
inline constexpr std::string_view kNotFloats = "Expected a numpy array of floats. got {}";

using Shape = std::vector<size_t>;

// "[2, 3]"; "[]" for a scalar.
std::string shape_text(std::span<const size_t> shape);

enum class ArrayShape { Single, Batched };

// Raises ValueError with one of the texts above.
ArrayShape check_array_shape(std::span<const size_t> shape, bool batched, std::span<const size_t> item_shape,
                             std::optional<size_t> row_count = std::nullopt);

Shape shape_of(const pybind11::array& array);

// A new C-contiguous float32 array of `shape`, or `out` once it has passed
// the checks (dtype, a TypeError; then C order, shape, write access, each a
// ValueError). `out` None allocates; anything but an array is a TypeError
// naming `argument`. An array that may share memory with one of `read` (the
// arrays the same call reads its inputs from) is refused like a read-only one.
pybind11::array_t<float> output_array(pybind11::handle out, const Shape& shape, std::string_view argument,
                                      std::span<const pybind11::handle> read = {});

// A contiguous float32 array of the values of `value` (array-like),
// converted when needed; TypeError naming `argument` when it does not convert.
pybind11::array_t<float> input_array(pybind11::handle value, std::string_view argument);

// The values of a float32 input as one flat sequence in row-major order: a
// float32 array's own data (no copy), or one copy of a list, a tuple, a
// float64, int32 or int64 array, or a Python float or int. Any other type or
// dtype (a NumPy float32 scalar, a uint8 array) is a TypeError naming
// `argument`; an array that is not contiguous is the not-contiguous TypeError.
class FloatValues {
public:
    FloatValues(pybind11::handle value, std::string_view argument);
    FloatValues(const FloatValues&) = delete;  // `values_` may point into `owned_`
    FloatValues& operator=(const FloatValues&) = delete;
    std::span<const float> values() const { return values_; }

private:
    pybind11::object held_;  // the array whose data `values_` reads
    std::vector<float> owned_;
    std::span<const float> values_;
};

}  // namespace velorin_py::internal::arrays
