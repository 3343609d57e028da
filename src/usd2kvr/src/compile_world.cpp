/*
 * Turns a USD stage, read from a file or from text in memory, into a validated World. Both entry
 * points hand their own way of opening the stage to one shared routine, which builds the scene
 * graph, converts it and logs the diagnostics whether or not that succeeded. The conversion runs
 * joints, geometries, materials and bodies in that order over one shared context, and the first
 * error ends it. Filtered pairs and scene settings follow, then the link trees are built from
 * their roots and the collected results are moved into the World.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "usd2kvr/compile.hpp"
#include "usd2kvr/compile_context.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace usd2kvr {

namespace {

using korvane_usd_scene::fail;
using korvane_usd_scene::Result;
namespace kvr = korvane_scene_descriptor;

// The magnitude an unauthored (or "earth gravity" sentinel) magnitude means.
constexpr float kEarthGravity = 9.81f;

}  // namespace

namespace compile {

// Time step and gravity from the physics scene. Without a usable magnitude
// the gravity is 9.81 along the authored direction, else along −up, also
// when the stage has no physics scene: the system's default points along
// −Z, which is sideways on a Y-up stage.
void compile_scene_data(const graph::schema::scene::UsdSceneData& scene, const graph::SceneGraph& graph,
                        CompileContext& context) {
    const std::string source = graph.source();
    for (const auto& articulation : scene.articulations) {
        record_unconsumed_articulation_fields(articulation, source, context.diagnostics);
        if (articulation.filtered_pairs)
            context.diagnostics.record_unsupported_path(source, articulation.path, "PhysicsFilteredPairsAPI.filteredPairs",
                                                        "articulation-level filtered pairs cannot be represented by KVR link pairs");
    }
    // Starts as the opposite of the up axis; any value other than X or Z is treated as Y.
    std::array<float, 3> direction = scene.up_axis == "X" ? std::array<float, 3>{-1, 0, 0}
                                     : scene.up_axis == "Z" ? std::array<float, 3>{0, 0, -1}
                                                            : std::array<float, 3>{0, -1, 0};
    // Along −Z the default already holds: Z-up Worlds stay as they were.
    const bool default_is_down = scene.up_axis == "Z";
    // Captures direction by reference, so a call made after the authored direction is read uses
    // that one.
    auto set_gravity = [&](float magnitude) {
        context.simulate_option.gravity =
            std::array<float, 3>{magnitude * direction[0], magnitude * direction[1], magnitude * direction[2]};
    };
    if (!scene.physics_scene) {
        if (!default_is_down) set_gravity(kEarthGravity);
        return;
    }
    const auto& physics = scene.physics_scene->second;
    if (const auto& rate = physics.time_steps_per_second) {
        // A rate of 60 gives a step of 1/60, about 0.0167. Zero, negative and non-finite rates
        // leave the step as it was and are logged.
        if (std::isfinite(*rate) && *rate > 0) {
            context.simulate_option.timestep = 1.0f / *rate;
        } else {
            velor_log::warn(kWorldLogTarget, kIgnoredTimeStepRate, velor_utils::format::display(*rate), source,
                            scene.physics_scene->first, velor_utils::format::display(context.simulate_option.timestep));
        }
    }
    // Zero is a usable magnitude and turns gravity off. Negative or non-finite values, including
    // the negative infinity USD uses for "not set", are replaced by 9.81.
    const bool usable_magnitude = physics.gravity_magnitude && std::isfinite(*physics.gravity_magnitude) &&
                                  *physics.gravity_magnitude >= 0.0f;
    bool authored_direction = false;
    if (physics.gravity_direction) {
        const auto& d = *physics.gravity_direction;
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A zero or nearly zero vector has no direction and would blow up in the division, so the
        // direction stays along the negative up axis. A usable one is normalised: (0, 0, -2)
        // becomes (0, 0, -1).
        if (std::isfinite(length) && length > std::ldexp(1.0f, -23)) {
            direction = {d[0] / length, d[1] / length, d[2] / length};
            authored_direction = true;
        }
    }
    if (!usable_magnitude && !authored_direction && default_is_down) return;
    set_gravity(usable_magnitude ? *physics.gravity_magnitude : kEarthGravity);
}

}  // namespace compile

// Takes the graph by value because joints, geometries and materials are moved out of it for their
// phases. Bodies are copied instead, so the graph passed along with them still holds them.
Result<kvr::World> into_world(graph::SceneGraph graph, diagnostic::ConverterDiagnostics& diagnostics) {
    std::vector<graph::schema::joint::UsdPhysicsJoint> joints;
    for (auto& [path, joint] : std::move(graph.joints).take()) joints.push_back(std::move(joint));
    std::vector<graph::schema::geom::UsdGeometry> geometries;
    for (auto& [path, geometry] : std::move(graph.geometries).take()) geometries.push_back(std::move(geometry));
    compile::CompileContext context(diagnostics);
    if (auto ok = compile::compile_joints(std::move(joints), graph, context); !ok) return velor_utils::error(ok.error());
    if (auto ok = compile::compile_geometries(std::move(geometries), graph, context); !ok) return velor_utils::error(ok.error());
    {
        std::vector<graph::schema::shade::UsdMaterial> materials;
        // The geometry phase has read the material keys; the materials move on.
        for (auto& [path, material] : std::move(graph.materials).take()) materials.push_back(std::move(material));
        if (auto ok = compile::compile_materials(std::move(materials), graph, context); !ok) return velor_utils::error(ok.error());
    }
    std::vector<std::pair<std::string, graph::schema::physics::UsdPhysicsBody>> bodies;
    for (const auto& [path, body] : graph.bodies) bodies.emplace_back(path, body);
    if (auto ok = compile::compile_bodies(std::move(bodies), graph, context); !ok) return velor_utils::error(ok.error());

    // Must come after the phases that fill context.links: a pair is kept only if both its ends
    // became links, and any other is recorded as unsupported under its first path.
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& pair : context.collision_ignore_pairs) {
        if (context.links.contains(pair.first) && context.links.contains(pair.second)) {
            kept.push_back(std::move(pair));
        } else {
            diagnostics.record_unsupported_path(graph.source(), pair.first, "PhysicsFilteredPairsAPI.filteredPairs",
                                                "collision- and articulation-level filtered pairs cannot be represented by KVR link pairs");
        }
    }
    compile::compile_scene_data(graph.scene, graph, context);

    kvr::World world;
    world.simulate_option = context.simulate_option;
    std::vector<std::string> roots;
    for (const auto& [path, link] : context.links) {
        // A link is a root when no joint leads to it, or when its joint names no parent link.
        const auto edge = context.joint_parents.find(path);
        if (edge == context.joint_parents.end() || !edge->second.parent) roots.push_back(path);
    }
    // Sorting fixes the order of the bodies in the World, whatever order the links are stored in.
    std::sort(roots.begin(), roots.end());
    for (const std::string& root : roots) {
        // Stricter than being a root: a root held by a joint without a parent has an entry in
        // joint_parents and gets no free joint, and neither does a kinematic body.
        const bool floating = !graph.kinematic_bodies.contains(root) && !context.joint_parents.contains(root);
        KORVANE_USD_TRY(link, compile::build_link(context, root));
        std::optional<kvr::multibody::joint::FreeJoint> free;
        if (floating) {
            kvr::multibody::joint::FreeJoint j;
            if (const auto it = context.free_joint_names.find(root); it != context.free_joint_names.end()) j.name = it->second;
            free = j;
        }
        world.hierarchy.bodies.push_back({std::move(link), false, free});
    }
    // The context is emptied only now, after the last build_link call, which works from it.
    world.assets = std::move(context.assets);
    world.actuators = std::move(context.actuators);
    world.source_path = graph.source();
    for (auto& [a, b] : kept) world.collision_ignores.link_pairs.push_back({std::move(a), std::move(b)});
    world.equality_constraint_set.welds = std::move(context.welds);
    world.hierarchy.geoms = std::move(context.world_geometries);
    if (auto valid = world.validate(); !valid) return fail(valid.error());
    return world;
}

namespace {

// Opening is passed in as a callable so that a failure to open the stage takes the same route as a
// failure to convert it: diagnostics are logged, then the message is wrapped in a LoadError with
// the path.
template <class Open>
velor_utils::Result<kvr::World, common_compiler::error::LoadError> compile_stage(const std::filesystem::path& path,
                                                                                Open&& open) {
    diagnostic::ConverterDiagnostics diagnostics;
    // The early returns of KORVANE_USD_TRY leave only this lambda, so emit_logs below still runs
    // after a failure.
    auto run = [&]() -> Result<kvr::World> {
        KORVANE_USD_TRY(stage, open());
        KORVANE_USD_TRY(graph, graph::SceneGraph::build(std::move(stage), diagnostics));
        return into_world(std::move(graph), diagnostics);
    };
    auto world = run();
    diagnostics.emit_logs();
    if (!world) {
        return velor_utils::error(
            common_compiler::error::LoadError::compile(
                fmt::format(kCompileFailed, velor_utils::utf8::to_lossy(path.native()), world.error().message)));
    }
    return std::move(*world);
}

}  // namespace

velor_utils::Result<kvr::World, common_compiler::error::LoadError> compile_file(const std::filesystem::path& path) {
    return compile_stage(path, [&] { return korvane_usd_scene::stage::UsdStage::open(path); });
}

// The path only names the stage; the content comes from bytes, so no file has to exist there.
velor_utils::Result<kvr::World, common_compiler::error::LoadError> compile_buf(std::span<const std::uint8_t> bytes,
                                                                             const std::filesystem::path& path) {
    return compile_stage(path, [&] {
        std::error_code failure;
        // weakly_canonical accepts a path whose last parts do not exist. If it fails, the path is
        // tidied as text alone, so "/a/b/../c.usd" becomes "/a/c.usd" without following links.
        std::filesystem::path identifier = std::filesystem::weakly_canonical(std::filesystem::absolute(path), failure);
        if (failure) identifier = std::filesystem::absolute(path).lexically_normal();
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return korvane_usd_scene::stage::UsdStage::open_text(text, identifier);
    });
}

}  // namespace usd2kvr
