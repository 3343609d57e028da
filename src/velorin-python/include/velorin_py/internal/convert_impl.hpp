/*
 * Makes bound classes refuse construction with a TypeError, and builds Python properties from a
 * getter, a setter and a deleter that raises.
 */
#pragma once
// Template definitions of convert.hpp.

#include <fmt/format.h>

namespace velorin_py::convert {

template <class Class>
void forbid_construction(Class& cls, std::string_view name) {
    // Formatted once here and captured by value, so the handler never reads `name` after
    // registration.
    std::string text = fmt::format(fmt::runtime(kNoConstructor), name);
    cls.def(
        "__init__", [text](pybind11::args, pybind11::kwargs) { throw pybind11::type_error(text); },
        kNotConstructibleDoc);
}

template <class Class, class Getter, class Setter>
void def_property(Class& cls, const char* name, Getter&& getter, Setter&& setter, const char* doc) {
    namespace py = pybind11;
    py::cpp_function fget(std::forward<Getter>(getter), py::is_method(cls));
    py::cpp_function fset(std::forward<Setter>(setter), py::is_method(cls), py::arg("value"));
    // `del obj.name` lands here; with no deleter, Python would raise AttributeError with its own
    // wording.
    py::cpp_function fdel([](py::handle) { throw py::attribute_error(std::string(kCantDelete)); }, py::is_method(cls));
    cls.attr(name) = py::module_::import("builtins").attr("property")(fget, fset, fdel, doc);
}

}  // namespace velorin_py::convert
