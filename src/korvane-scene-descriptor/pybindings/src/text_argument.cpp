#include "korvane_scene_descriptor/pybindings/text_argument.hpp"

#include <fmt/format.h>

#include "korvane_scene_descriptor/pybindings/errors.hpp"

namespace korvane_scene_descriptor::pybindings {

std::string utf8_text(pybind11::handle text, std::string_view argument) {
    Py_ssize_t size = 0;
    if (const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) return std::string(bytes, size_t(size));
    // The codec's own words say which character and where ("... in position 3: surrogates not allowed").
    pybind11::error_already_set failure;
    const std::string reason = pybind11::str(failure.value());
    raise(PyExc_ValueError, argument.empty() ? fmt::format(kNotUtf8, reason)
                                             : fmt::format(kNotUtf8Argument, argument, reason));
}

}  // namespace korvane_scene_descriptor::pybindings
