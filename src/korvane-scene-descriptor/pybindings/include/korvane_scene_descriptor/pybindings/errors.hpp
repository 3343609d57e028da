#pragma once
// Conversion errors of the drafts: every failure is a Python exception. A
// setter wraps the first error it meets once, as "{path}: {type}: {message}";
// an error that already names its path (or must carry none, such as the
// colour range error) is marked as final and passes every wrapper unchanged.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace korvane_scene_descriptor::pybindings {

namespace py = pybind11;

inline constexpr const char kMutablyBorrowed[] = "Already mutably borrowed";
inline constexpr const char kBorrowed[] = "Already borrowed";
inline constexpr const char kContainsItself[] = "The draft contains itself and has no model form";
inline constexpr const char kCannotConvert[] = "'{}' object cannot be converted to '{}'";
inline constexpr const char kCannotDelete[] = "can't delete attribute";
inline constexpr const char kNoConstructor[] = "No constructor defined for {}";
inline constexpr const char kNotConstructibleDoc[] =
    "__init__(self, *args, **kwargs)\n--\n\nNot constructible from Python: raises TypeError.";

// Raises `type` with `message`; never returns.
[[noreturn]] void raise(PyObject* type, const std::string& message);
// Raises an error that no wrapper changes.
[[noreturn]] void raise_final(PyObject* type, const std::string& message);
// Raises TypeError "'{type of value}' object cannot be converted to '{target}'".
[[noreturn]] void raise_cannot_convert(py::handle value, std::string_view target);
// Gives the class `cls` an __init__ that raises TypeError "No constructor
// defined for {name}": its values come from class attributes and static
// constructors only.
void forbid_construction(py::handle cls, std::string_view name);
// The Python type name of an object.
std::string type_name(py::handle value);
// The repr() of an object (for map key paths); "<key>" when repr() raises.
std::string repr_text(py::handle value);

// Re-raises the pending error of `error` wrapped with `path`, unless it is final.
[[noreturn]] void rethrow_with_path(const std::string& path, py::error_already_set& error);

// Runs fn(); an error it raises is wrapped once with `path`.
template <class Fn>
decltype(auto) with_path(const std::string& path, Fn&& fn) {
    try {
        return fn();
    } catch (py::error_already_set& error) {
        rethrow_with_path(path, error);
    } catch (py::builtin_exception& error) {
        error.set_error();
        py::error_already_set pending;
        rethrow_with_path(path, pending);
    }
}

// Per-draft borrow state: shared readers or one writer.
struct BorrowFlag {
    int shared = 0;
    bool exclusive = false;
    bool converting = false;  // inside this draft's to_model: a second entry is a cycle
};

class SharedBorrow {
public:
    explicit SharedBorrow(BorrowFlag& flag);
    ~SharedBorrow() { --flag_.shared; }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowFlag& flag);
    ~ExclusiveBorrow() { flag_.exclusive = false; }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

}  // namespace korvane_scene_descriptor::pybindings
