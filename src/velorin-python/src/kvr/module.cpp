// velorin.kvr: scene sources into the editable scene description and back
// into a SceneModel. The scene-descriptor classes join through the call below.

#include <pybind11/pybind11.h>

#include "velorin_py/module.hpp"

namespace velorin_py {

void register_kvr(pybind11::module_& kvr) {
    // Scene-descriptor classes: added here by their own registration function.
    (void)kvr;
}

}  // namespace velorin_py
