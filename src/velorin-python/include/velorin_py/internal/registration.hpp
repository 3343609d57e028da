#pragma once
// How the module initialiser adds submodules and the classes of later parts
// of the module, so that `sys.modules` has its final shape from the start.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace velorin_py::registration {

inline constexpr std::string_view kParentName = "velorin";
inline constexpr std::string_view kFixImport = "import sys; sys.modules['{}.{}'] = submodule";

// Makes `submodule` importable as "<parent_name>.<submodule.__name__>".
void fix_import(pybind11::module_ submodule, std::string_view parent_name);

// A new module named `name`, added to `parent` as an attribute and registered
// in sys.modules through fix_import.
pybind11::module_ add_submodule(pybind11::module_& parent, const char* name, std::string_view parent_name);

// Runs add(submodule) while the submodule is named "<parent_name>.<name>",
// so that the classes it creates report that dotted module name.
template <class Add>
void with_qualified_name(pybind11::module_& submodule, std::string_view parent_name, Add&& add) {
    const pybind11::object name = submodule.attr("__name__");
    submodule.attr("__name__") = std::string(parent_name) + "." + std::string(pybind11::str(name));
    try {
        add(submodule);
    } catch (...) {
        submodule.attr("__name__") = name;
        throw;
    }
    submodule.attr("__name__") = name;
}

// A class without behaviour yet: constructing it raises
// "No constructor defined for {name}".
void add_stand_in_class(pybind11::module_& module, const char* name);

}  // namespace velorin_py::registration
