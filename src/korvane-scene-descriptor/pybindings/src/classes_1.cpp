// Instantiates the classes of velorin.kvr that class_list.inc gives to file 1.
#include "korvane_scene_descriptor/pybindings/classes.hpp"

namespace korvane_scene_descriptor::pybindings {

#define VELORIN_KVR_UNIT_1(...) __VA_ARGS__
#define VELORIN_KVR_UNIT_2(...)
#define VELORIN_KVR_UNIT_3(...)
#define VELORIN_KVR_UNIT_0(...)
#define VELORIN_KVR_CLASS(name, type, unit) VELORIN_KVR_UNIT_##unit(template void add_class<type>(py::module_&);)
#include "class_list.inc"

}  // namespace korvane_scene_descriptor::pybindings
