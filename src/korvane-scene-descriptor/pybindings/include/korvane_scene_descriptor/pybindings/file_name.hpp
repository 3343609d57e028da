#pragma once
// File names given to the module as arguments or scene fields. Every path
// that Python hands in passes `checked_path`.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace korvane_scene_descriptor::pybindings {

inline constexpr const char kEmbeddedNul[] = "embedded null byte";
inline constexpr const char kEmbeddedNulArgument[] = "argument '{}': embedded null byte";

// The path as given, once it holds no NUL: the file calls end a path at its
// first NUL, so "real.xml\0junk" would open real.xml. A NUL is a ValueError
// in Python's own words, naming `argument` when given.
std::string checked_path(std::string path, std::string_view argument = {});

// The name's bytes: a name that is not UTF-8 reaches Python as a str with
// surrogate escapes (os.fsdecode), which os.fsencode undoes; bytes are the
// name as they are. Anything else is a TypeError naming the argument.
std::string file_name_argument(pybind11::handle value, const char* argument);

}  // namespace korvane_scene_descriptor::pybindings
