/*
 * Turns Python str and bytes file names into byte strings, refusing an embedded NUL, where C file
 * calls would stop reading.
 */
#include "korvane_scene_descriptor/pybindings/file_name.hpp"

#include <fmt/format.h>

#include "korvane_scene_descriptor/pybindings/errors.hpp"
#include "korvane_scene_descriptor/pybindings/extras.hpp"

namespace korvane_scene_descriptor::pybindings {

std::string checked_path(std::string path, std::string_view argument) {
    // An empty argument selects the message that names no parameter.
    if (path.find('\0') != std::string::npos)
        raise(PyExc_ValueError,
              argument.empty() ? std::string(kEmbeddedNul) : fmt::format(kEmbeddedNulArgument, argument));
    return path;
}

std::string file_name_argument(py::handle value, const char* argument) {
    if (PyBytes_Check(value.ptr())) return checked_path(value.cast<std::string>(), argument);
    if (!PyUnicode_Check(value.ptr())) {
        raise(PyExc_TypeError,
              fmt::format(kArgumentError, argument, fmt::format(kCannotConvert, type_name(value), "PyString")));
    }
    // On POSIX, os.fsencode restores undecodable bytes kept as surrogates, which strict UTF-8
    // would refuse.
    return checked_path(py::module_::import("os").attr("fsencode")(value).cast<std::string>(), argument);
}

}  // namespace korvane_scene_descriptor::pybindings
