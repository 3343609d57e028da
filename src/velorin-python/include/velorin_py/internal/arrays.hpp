#pragma once
// NumPy arrays in and out: the shape check of per-world inputs (one value
// for every world, or one row per world) and float32 outputs of shape
// (batch shape, item shape), allocated here or checked when the caller gives one.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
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
inline constexpr std::string_view kOutClass = "PyArray<T, D>";
// {} = the argument, the element's flat index, its value.
inline constexpr std::string_view kNotFinite = "{}[{}] is {}, not a finite number";
// A value of more than one dimension whose rows are not the groups: {} = its shape, the world count, the group size.
inline constexpr std::string_view kInvalidGroups = "Invalid array shape: {}. Expected shape: [{}, {}].";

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

// The float32 array of `value` (array-like) in its own layout: a float32
// array itself, else NumPy's asarray with dtype float32, whose ValueError
// passes unchanged and whose TypeError names `argument`. None and complex
// values are refused with the TypeError naming `argument` (NumPy would read
// None as NaN and drop an imaginary part).
pybind11::array float_array(pybind11::handle value, std::string_view argument);

// The values of `array` (float32) in row-major order: itself when C-ordered,
// a copy of a Fortran-ordered one; TypeError kNotContiguous for any other
// layout. Callers check the shape first: a wrong shape is the first error.
pybind11::array_t<float> row_major(const pybind11::array& array);

// row_major(float_array(value, argument)), for inputs of any shape.
pybind11::array_t<float> input_array(pybind11::handle value, std::string_view argument);
// float_array for an argument whose every conversion failure is its own
// TypeError naming it: NumPy's ValueError too (text, ragged rows).
pybind11::array argument_float_array(pybind11::handle value, std::string_view argument);

// ValueError kNotFinite for the first value that is NaN or infinite.
void check_finite(std::span<const float> values, std::string_view argument);

// The values of a float32 input as one flat sequence in row-major order: a
// float32 array's own data (no copy), or one copy of a list, a tuple, a
// float64, int32 or int64 array, or a Python float or int. Any other type or
// dtype (a NumPy float32 scalar, a uint8 array) is a TypeError; an array
// that is not contiguous is the not-contiguous TypeError.
class FloatValues {
public:
    // `conversion`: the value is the argument's conversion, so its TypeError
    // names the argument; otherwise (a value read in the call's body) it does not.
    FloatValues(pybind11::handle value, std::string_view argument, bool conversion = true);
    FloatValues(const FloatValues&) = delete;  // `values_` may point into `owned_`
    FloatValues& operator=(const FloatValues&) = delete;
    std::span<const float> values() const { return values_; }

    // The values as `count` groups of `width` (the flat rule), each group
    // `width` consecutive values whatever the value's shape. ValueError,
    // before anything is written, unless there are exactly count × width
    // values (the texts of the chunked cut and of the loop's zip) and, with
    // `finite`, every value is finite. With a width of 0 the value must be
    // empty and there are no groups.
    std::span<const float> groups(size_t width, size_t count, bool finite = true) const;
    // groups() for a value whose rows are the groups: an array of more than
    // one dimension must have `count` rows of `width` values (ValueError
    // kInvalidGroups), so that a transposed array is not cut into other rows.
    std::span<const float> rows(size_t width, size_t count) const;
    // ValueError kNotFinite unless every value is finite.
    void check_finite() const;

private:
    std::string argument_;
    pybind11::object held_;  // the array whose data `values_` reads
    std::vector<size_t> shape_;  // an array's shape; empty for a list, a tuple or a number
    std::vector<float> owned_;
    std::span<const float> values_;
};

}  // namespace velorin_py::internal::arrays
