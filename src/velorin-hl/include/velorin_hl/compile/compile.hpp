#pragma once
// A World compiled into a runnable Model by this library's plug-ins: solver
// options, keyframes, the link tree, the runtime shape indices and the world
// bound; then the stage graphs are compiled into Pipelines. Further plug-ins
// (collision, sensors, actuators) join through `extra`.

#include "velorin_hl/compile/plugin.hpp"
#include "velorin_hl/compile/progress.hpp"

namespace velorin_hl::compile {

// The plug-ins of this library, in registration order.
PluginRegistry default_plugins();

// artifacts: the cooked mesh assets (none: no mesh geometry can collide).
velor_utils::Result<velorin_core::model::Model, CompileError> compile_world(
    const korvane_scene_descriptor::World& world, PluginRegistry plugins = default_plugins(),
    PreparedCollisionArtifacts artifacts = {}, progress::ProgressReporter progress = {});

}  // namespace velorin_hl::compile
