#pragma once
// Template definitions of convert.hpp.

#include <fmt/format.h>

namespace velorin_py::convert {

template <class Class>
void forbid_construction(Class& cls, std::string_view name) {
    std::string text = fmt::format(fmt::runtime(kNoConstructor), name);
    cls.def("__init__", [text](pybind11::args, pybind11::kwargs) { throw pybind11::type_error(text); });
}

}  // namespace velorin_py::convert
