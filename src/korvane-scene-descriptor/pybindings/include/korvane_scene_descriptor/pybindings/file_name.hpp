#pragma once
// File names given to the module's loaders as a str (or bytes) argument.

#include <pybind11/pybind11.h>

#include <string>

namespace korvane_scene_descriptor::pybindings {

// The name's bytes: a name that is not UTF-8 reaches Python as a str with
// surrogate escapes (os.fsdecode), which os.fsencode undoes; bytes are the
// name as they are. Anything else is a TypeError naming the argument.
std::string file_name_argument(pybind11::handle value, const char* argument);

}  // namespace korvane_scene_descriptor::pybindings
