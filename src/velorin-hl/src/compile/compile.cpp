/*
 * Turns a scene description into a Model by running a registry of compile plugins over a shared
 * BuildContext. The public overloads take progressively rawer input: ready collision artifacts,
 * cooked meshes, or loaded assets that still need cooking. They narrow to one path that cooks if
 * needed, fits primitives and installs the mesh modules, runs the plugins, and adds the finished
 * pipelines last. Ownership of the model, plugins and artifacts moves down that path, and a
 * failing step returns its CompileError in place of a model.
 */
#include "velorin_hl/compile/compile.hpp"

#include <optional>

#include "velorin_core/model/hfield.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_hl/kvr2model/primitive_from_mesh.hpp"

namespace velorin_hl::compile {

namespace {

using velorin_core::model::Model;
using velorin_core::model::hfield::HFieldAssets;

velor_utils::Result<Model, CompileError> compile_into(Model model, const korvane_scene_descriptor::World& world,
                                                      PluginRegistry plugins, PreparedCollisionArtifacts artifacts,
                                                      const std::unordered_set<std::string>& pair_names,
                                                      progress::ProgressReporter& progress) {
    pipeline::PipelineBuilder pipelines;
    // The plugins write into this local model and these pipelines through the context, and nothing
    // is copied back afterwards, so both have to be declared before it and outlive it.
    BuildContext context{std::move(artifacts), model, pipelines, world, pair_names};
    if (auto built = build_plugins(std::move(plugins), context); !built) return velor_utils::error(built.error());
    // finish() consumes the builder, so it has to wait until the plugins have run; stages added
    // later would be missing from the module.
    model.add_module(std::move(pipelines).finish());
    // Sent on success alone: a failed compile leaves the reporter below 1.0.
    progress::send_progress(progress, {"compile", 1.0f});
    return model;
}

// Primitives naming a mesh are fitted to it first, in a copy of the World.
velor_utils::Result<Model, CompileError> compile_cooked(const korvane_scene_descriptor::World& world,
                                                        kvr2model::CookedMeshAssets cooked, PluginRegistry plugins,
                                                        const std::unordered_set<std::string>& pair_names,
                                                        progress::ProgressReporter& progress) {
    // Stays empty unless a primitive names a mesh, so the usual scene is not copied and the
    // caller's const World is left untouched.
    std::optional<korvane_scene_descriptor::World> fitted;
    if (kvr2model::has_primitive_from_mesh(world.hierarchy)) {
        fitted = world;
        const auto fit = world.compile_options.shape_fit;
        if (auto ok = kvr2model::obtain_primitive_geom_from_mesh(fitted->hierarchy, cooked.meshes, fit); !ok) {
            return velor_utils::error(ok.error());
        }
    }
    Model model;
    // Renderers bind the textures that materials name.
    cooked.meshes.textures = std::move(cooked.textures);
    // Moves the mesh set away, so the fit above and the texture hand-over both have to come first.
    model.add_module(std::move(cooked.meshes));
    model.add_module(std::move(cooked.hfields));
    return compile_into(std::move(model), fitted ? *fitted : world, std::move(plugins), std::move(cooked.artifacts),
                        pair_names, progress);
}

}  // namespace

// CompileLinkTree declares CompileSolverOptions in its deps(), so a registry that keeps the former
// needs the latter too.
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

// Pairs (a, b) and (a, c) give {a, b, c}. The link tree uses these names to keep colliders for
// geometries whose masks are both zero.
std::unordered_set<std::string> contact_pair_geometry_names(const korvane_scene_descriptor::World& world) {
    std::unordered_set<std::string> names;
    for (const auto& pair : world.contact_pairs.pairs) {
        names.insert(pair.geoms[0]);
        names.insert(pair.geoms[1]);
    }
    return names;
}

velor_utils::Result<Model, CompileError> compile_world(const korvane_scene_descriptor::World& world,
                                                       PluginRegistry plugins, PreparedCollisionArtifacts artifacts,
                                                       progress::ProgressReporter progress) {
    progress::send_progress(progress, {"compile", 0.0f});
    Model model;
    // An empty height field table takes the place of cooked ones on this path.
    if (!model.contains<HFieldAssets>()) model.add_module(HFieldAssets{});
    return compile_into(std::move(model), world, std::move(plugins), std::move(artifacts),
                        contact_pair_geometry_names(world), progress);
}

velor_utils::Result<Model, CompileError> compile_world(const korvane_scene_descriptor::World& world,
                                                       kvr2model::CookedMeshAssets cooked, PluginRegistry plugins,
                                                       progress::ProgressReporter progress) {
    progress::send_progress(progress, {"compile", 0.0f});
    return compile_cooked(world, std::move(cooked), std::move(plugins), contact_pair_geometry_names(world), progress);
}

velor_utils::Result<Model, CompileError> compile_world(
    const korvane_scene_descriptor::World& world, kvr2model::AssetLoadOutput loaded, PluginRegistry plugins,
    progress::ProgressReporter progress, const velorin_mesh_cooking::toolkit::coacd::ConvexDecomposer* decomposer) {
    progress::send_progress(progress, {"compile", 0.0f});
    // Computed once, before cooking, because cooking and the later merge must agree on which
    // geometries collide through a pair.
    const auto pair_names = contact_pair_geometry_names(world);
    auto cooked = kvr2model::cook_mesh_assets(std::move(loaded), world, pair_names, progress, decomposer);
    if (!cooked) return velor_utils::error(cooked.error());
    return compile_cooked(world, std::move(*cooked), std::move(plugins), pair_names, progress);
}

}  // namespace velorin_hl::compile
