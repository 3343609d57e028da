#include "korvane_scene_descriptor/pybindings/file_name.hpp"

#include <fmt/format.h>

#include "korvane_scene_descriptor/pybindings/errors.hpp"
#include "korvane_scene_descriptor/pybindings/extras.hpp"

namespace korvane_scene_descriptor::pybindings {

std::string file_name_argument(py::handle value, const char* argument) {
    if (PyBytes_Check(value.ptr())) return value.cast<std::string>();
    if (!PyUnicode_Check(value.ptr())) {
        raise(PyExc_TypeError,
              fmt::format(kArgumentError, argument, fmt::format(kCannotConvert, type_name(value), "PyString")));
    }
    return py::module_::import("os").attr("fsencode")(value).cast<std::string>();
}

}  // namespace korvane_scene_descriptor::pybindings
