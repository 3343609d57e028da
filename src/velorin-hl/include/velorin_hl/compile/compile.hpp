#pragma once
// A World compiled into a runnable Model by this library's plug-ins: solver
// options, keyframes, the link tree, the runtime shape indices and the world
// bound; then the stage graphs are compiled into Pipelines. Further plug-ins
// (collision, sensors, actuators) join through `extra`.

#include <string>
#include <unordered_set>

#include "velorin_hl/compile/plugin.hpp"
#include "velorin_hl/compile/progress.hpp"
#include "velorin_hl/kvr2model/cook_mesh_assets.hpp"

namespace velorin_hl::compile {

// The plug-ins of this library, in registration order.
PluginRegistry default_plugins();

// Every geometry name that a contact pair of the World names.
std::unordered_set<std::string> contact_pair_geometry_names(const korvane_scene_descriptor::World& world);

// artifacts: the cooked mesh assets (none: no mesh geometry can collide).
velor_utils::Result<velorin_core::model::Model, CompileError> compile_world(
    const korvane_scene_descriptor::World& world, PluginRegistry plugins = default_plugins(),
    PreparedCollisionArtifacts artifacts = {}, progress::ProgressReporter progress = {});

// The model of mesh assets cooked by cook_mesh_assets: primitives naming a
// mesh are fitted to it (in a copy of the World), and the mesh set and height
// fields join the model before the plug-ins run.
velor_utils::Result<velorin_core::model::Model, CompileError> compile_world(
    const korvane_scene_descriptor::World& world, kvr2model::CookedMeshAssets cooked,
    PluginRegistry plugins = default_plugins(), progress::ProgressReporter progress = {});

// The asset loader's answer cooked, then compiled.
velor_utils::Result<velorin_core::model::Model, CompileError> compile_world(
    const korvane_scene_descriptor::World& world, kvr2model::AssetLoadOutput loaded,
    PluginRegistry plugins = default_plugins(), progress::ProgressReporter progress = {},
    const velorin_mesh_cooking::pipeline::CookingOptions& options = {});

}  // namespace velorin_hl::compile
