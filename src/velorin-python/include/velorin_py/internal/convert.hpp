#pragma once
// The one conversion layer between Python objects and the C++ core: every
// argument error and every binding-level text of the module comes from here.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin_py::convert {

inline constexpr std::string_view kArgumentError = "argument '{}': {}";
inline constexpr std::string_view kCantExtract = "Can't extract `{}` to `{}`";
inline constexpr std::string_view kCantDelete = "can't delete attribute";
inline constexpr std::string_view kNoConstructor = "No constructor defined for {}";
inline constexpr const char kNotConstructibleDoc[] =
    "__init__(self, *args, **kwargs)\n--\n\nNot constructible from Python: raises TypeError.";
inline constexpr std::string_view kNotAnInteger = "'{}' object cannot be interpreted as an integer";
inline constexpr std::string_view kNegativeToUnsigned = "can't convert negative int to unsigned";
inline constexpr std::string_view kIntTooLarge = "{} is too large, the largest accepted is {}";
inline constexpr std::string_view kIntTooSmall = "{} is too small, the smallest accepted is {}";
inline constexpr std::string_view kNotAFloat = "must be real number, not {}";
inline constexpr std::string_view kNotAStr = "'{}' object cannot be converted to 'PyString'";
// A value of another class where an object of a bound class is expected.
inline constexpr std::string_view kCannotConvert = "'{}' object cannot be converted to '{}'";
// A call of a loop method (internal/loop_method.hpp) that does not fit its
// signature, in the interpreter's own words; {} = the method's name, then the
// counts ("argument" or "arguments" after the first) or the arguments' names.
inline constexpr std::string_view kTooManyArguments = "{}() takes {} positional {} but {} were given";
inline constexpr std::string_view kUnexpectedKeyword = "{}() got an unexpected keyword argument '{}'";
inline constexpr std::string_view kRepeatedArgument = "{}() got multiple values for argument '{}'";
inline constexpr std::string_view kMissingArguments = "{}() missing {} required positional {}: {}";

// Raised as TypeError "argument '{name}': {message}".
[[noreturn]] void throw_argument_error(std::string_view name, const std::string& message);

// The Python type name of an object ("str", "list", ...).
std::string type_name(pybind11::handle object);

// Raised as TypeError "argument '{name}': '{type}' object cannot be converted to '{class_name}'".
[[noreturn]] void throw_wrong_class(std::string_view name, pybind11::handle value, std::string_view class_name);

// Readings of one argument; each raises the argument error on a bad value.
// A negative integer where a count or index belongs raises an error that is
// both an OverflowError (out of the unsigned range) and a ValueError (a bad
// value, which callers of counts expect), naming the argument.
uint64_t to_unsigned(pybind11::handle value, std::string_view name);
uint32_t to_unsigned32(pybind11::handle value, std::string_view name);
int64_t to_signed(pybind11::handle value, std::string_view name);
double to_double(pybind11::handle value, std::string_view name);
bool to_bool(pybind11::handle value, std::string_view name);
std::string to_string(pybind11::handle value, std::string_view name);
// A path: a str or an os.PathLike of one, refused with a ValueError when it holds a NUL.
std::string to_path(pybind11::handle value, std::string_view name);
std::optional<uint64_t> to_optional_unsigned(pybind11::handle value, std::string_view name);
std::optional<uint32_t> to_optional_unsigned32(pybind11::handle value, std::string_view name);
// A sequence of non-negative integers; a str is refused ("Can't extract `str` to `Vec`").
std::vector<uint64_t> to_unsigned_vector(pybind11::handle value, std::string_view name);
// A sequence of strings; a str itself is refused ("Can't extract `str` to `Vec`").
std::vector<std::string> to_string_vector(pybind11::handle value, std::string_view name);

// The readings without the argument name, for callers that try several:
// empty when the value does not convert.
std::optional<uint64_t> try_unsigned(pybind11::handle value);
std::optional<bool> try_bool(pybind11::handle value);
// try_unsigned for a key that selects by position: a bool (Python's or
// NumPy's) is a flag or a mask element, never an index.
std::optional<uint64_t> try_index(pybind11::handle value);

// A class that Python code cannot construct: __init__ raises TypeError
// "No constructor defined for {name}".
template <class Class>
void forbid_construction(Class& cls, std::string_view name);

// A read-write property whose deletion raises AttributeError "can't delete
// attribute"; the setter receives the written value as its argument `value`.
template <class Class, class Getter, class Setter>
void def_property(Class& cls, const char* name, Getter&& getter, Setter&& setter, const char* doc);

}  // namespace velorin_py::convert

#include "velorin_py/internal/convert_impl.hpp"
