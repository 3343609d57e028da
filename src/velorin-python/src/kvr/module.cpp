// velorin.kvr: scene sources into the editable scene description and back
// into a SceneModel. The scene-descriptor classes join through the call below.

#include <pybind11/pybind11.h>

#include <memory>

#include "korvane_scene_descriptor/pybindings/register.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/module.hpp"

namespace velorin_py {

namespace py = pybind11;

namespace {

constexpr const char kBuildDoc[] =
    "build(world)\n--\n\nBuild a world into a SceneModel ready for simulation.\n\nRelative asset paths resolve "
    "against the folder of the world's `source_path`; a world without one resolves them against the working "
    "directory, so give it absolute asset paths.";

// The World draft converted back into a scene description, then compiled.
py::object build(py::handle world) {
    auto compiled =
        velorin::loader::SceneLoaderFromKvr{korvane_scene_descriptor::pybindings::world_from_draft(world)}.try_load();
    if (!compiled) throw std::runtime_error(common_compiler::error::display(compiled.error()));
    return model::make_scene_model(std::move(*compiled));
}

}  // namespace

void register_kvr(py::module_& kvr) {
    korvane_scene_descriptor::pybindings::register_kvr(
        kvr, py::cpp_function(&build, py::name("build"), kBuildDoc, py::arg("world")));
}

}  // namespace velorin_py
