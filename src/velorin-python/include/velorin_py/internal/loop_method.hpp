#pragma once
// Methods and functions a Python loop calls once per step (`step`, `step_n`),
// bound as the interpreter's own fast-call methods instead of through the binding layer's
// dispatcher. That dispatcher takes two heap blocks for its argument lists at
// every call and frees them again; the allocator hands the same blocks back at
// the next call, and each sits on cache lines beside whatever it was carved
// next to, model and world data that the pool's workers read at every step
// among them. The caller's writes there had each worker fetch those lines
// again at its next step. A loop method allocates nothing.

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>

namespace velorin_py::internal::loop_method {

template <size_t N>
using Arguments = std::array<pybind11::handle, N>;

// The body: self (an instance of the class a method was added to, the module
// of a function) and its arguments in the order of its names. It may throw as any bound function
// does: the exception reaches Python as the binding layer would raise it.
template <size_t N>
using Body = void (*)(pybind11::handle self, const Arguments<N>& args);

namespace detail {

struct Signature {
    const char* name;
    const char* const* names;
    size_t count;
};

// Fills args from a fast call's positional arguments and keyword names;
// false with a TypeError set when they do not match the signature.
bool take_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t positional, PyObject* keywords,
                    pybind11::handle* out);
// Sets the Python error for the exception being handled, as the binding layer
// would for a function it bound, and returns nullptr.
PyObject* raise_current_exception();
void add_method(pybind11::handle cls, PyMethodDef& method);
void add_function(pybind11::handle module, PyMethodDef& function);

template <size_t N, Body<N> body>
struct Method {
    static inline PyMethodDef def{};
    static inline std::array<const char*, N> names{};
    static inline const char* name = nullptr;

    static PyMethodDef& make(const char* method_name, const char* doc, const std::array<const char*, N>& arguments) {
        name = method_name;
        names = arguments;
        def = PyMethodDef{method_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call)),
                          METH_FASTCALL | METH_KEYWORDS, doc};
        return def;
    }

    static PyObject* call(PyObject* self, PyObject* const* args, size_t nargs, PyObject* keywords) {
        Arguments<N> taken{};
        if (!take_arguments(Signature{name, names.data(), N}, args, PyVectorcall_NARGS(nargs), keywords, taken.data()))
            return nullptr;
        try {
            body(pybind11::handle(self), taken);
        } catch (...) {
            return raise_current_exception();
        }
        Py_RETURN_NONE;
    }
};

}  // namespace detail

// Adds the method `name` to the bound class `cls`, taking the arguments
// `names` by position or by name; `doc` starts with its signature
// ("name($self, a, b)\n--\n\n"). One method or function per body.
template <size_t N, Body<N> body>
void define(pybind11::handle cls, const char* name, const char* doc, const std::array<const char*, N>& names) {
    detail::add_method(cls, detail::Method<N, body>::make(name, doc, names));
}

// Adds the function `name` to `module`, as define does a method ("name(a, b)\n--\n\n").
template <size_t N, Body<N> body>
void define_function(pybind11::handle module, const char* name, const char* doc,
                     const std::array<const char*, N>& names) {
    detail::add_function(module, detail::Method<N, body>::make(name, doc, names));
}

}  // namespace velorin_py::internal::loop_method
