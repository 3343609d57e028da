#include "velorin_hl/compile/compile.hpp"

#include "velorin_core/model/hfield.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_hl/compile/worldbound.hpp"

namespace velorin_hl::compile {

PluginRegistry default_plugins() {
    PluginRegistry registry;
    registry.add<options::CompileSolverOptions>();
    registry.add<options::CompileKeyFrames>();
    registry.add<linktree::CompileLinkTree>();
    registry.add<worldbound::CompileRuntimeSdfOctreeBounds>();
    registry.add<worldbound::CompileRuntimeConvexHullIndex>();
    registry.add<worldbound::CompileWorldBound>();
    return registry;
}

velor_utils::Result<velorin_core::model::Model, CompileError> compile_world(
    const korvane_scene_descriptor::World& world, PluginRegistry plugins, PreparedCollisionArtifacts artifacts,
    progress::ProgressReporter progress) {
    progress::send_progress(progress, {"compile", 0.0f});
    std::unordered_set<std::string> pair_names;
    for (const auto& pair : world.contact_pairs.pairs) {
        pair_names.insert(pair.geoms[0]);
        pair_names.insert(pair.geoms[1]);
    }
    velorin_core::model::Model model;
    if (!model.contains<velorin_core::model::hfield::HFieldAssets>()) {
        model.add_module(velorin_core::model::hfield::HFieldAssets{});
    }
    pipeline::PipelineBuilder pipelines;
    BuildContext context{std::move(artifacts), model, pipelines, world, pair_names};
    if (auto built = build_plugins(std::move(plugins), context); !built) return velor_utils::error(built.error());
    model.add_module(std::move(pipelines).finish());
    progress::send_progress(progress, {"compile", 1.0f});
    return model;
}

}  // namespace velorin_hl::compile
