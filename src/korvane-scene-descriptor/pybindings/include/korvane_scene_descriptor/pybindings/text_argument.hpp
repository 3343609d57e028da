#pragma once
// Texts (not file names) given to the module as a str: every str argument
// that becomes UTF-8 text goes through here.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace korvane_scene_descriptor::pybindings {

inline constexpr const char kNotUtf8[] = "the text is not valid UTF-8: {}";
inline constexpr const char kNotUtf8Argument[] = "argument '{}': the text is not valid UTF-8: {}";

// The UTF-8 bytes of a str. A str may hold lone surrogates, which have no
// UTF-8 form: that is a ValueError naming `argument` (when given) and the
// character. `text` must be a str.
std::string utf8_text(pybind11::handle text, std::string_view argument = {});

}  // namespace korvane_scene_descriptor::pybindings
