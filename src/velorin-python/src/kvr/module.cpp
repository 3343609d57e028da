// velorin.kvr: scene sources into the editable scene description and back
// into a SceneModel. The scene-descriptor classes join through the call below.

#include <pybind11/pybind11.h>

#include "korvane_scene_descriptor/pybindings/register.hpp"
#include "velorin_py/module.hpp"

namespace velorin_py {

void register_kvr(pybind11::module_& kvr) { korvane_scene_descriptor::pybindings::register_kvr(kvr); }

}  // namespace velorin_py
