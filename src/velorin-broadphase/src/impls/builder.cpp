/*
 * Builds the broad phase model from the scene description and the compiled modules, then registers
 * the stages that use it. The ignored link pairs are resolved first, so an unknown link name ends
 * the build before a module or stage is added. Self-collision groups follow when both the
 * low-level scene and the apparent model exist, and they feed the per-node summaries. The finished
 * model is handed over last.
 */
#include "velorin_broadphase/impls/builder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/core_stages.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_hl/model/link_or_world.hpp"

namespace velorin_broadphase::impls::builder {

namespace {

using velorin_hl::compile::CompileError;
using velorin_hl::compile::CompileErrorKind;
using velorin_hl::model::apparent::ApparentModel;
using velorin_hl::model::apparent::find_link_or_world;
using velorin_hl::model::apparent::LinkOrWorld;

// Every collider of every geometry of an apparent link, or of the world's own.
template <class F>
void for_each_collider_of(const ApparentModel& apparent, const LinkOrWorld& side, F&& f) {
    // A geometry owns one contiguous run of colliders: first_collider 12 with a count of 3 visits
    // 12, 13 and 14. A geometry without a map entry contributes nothing.
    const auto each_of_geometry = [&](uint64_t g) {
        if (g >= apparent.geometry_low_maps.size()) return;
        const auto& map = apparent.geometry_low_maps[g];
        for (uint64_t k = 0; k < map.collider_count; ++k) f(static_cast<uint32_t>(map.first_collider + k));
    };
    if (side.link) {
        for (const uint64_t g : apparent.links[*side.link].geometries) each_of_geometry(g);
        return;
    }
    // The world has no geometry list of its own here, so its geometries are found by scanning for
    // those with no link.
    for (uint64_t g = 0; g < apparent.geometries.size(); ++g) {
        if (!apparent.geometries[g].link) each_of_geometry(g);
    }
}

velor_utils::Result<model::CollisionIgnores, CompileError> collision_ignores(
    const korvane_scene_descriptor::World& world, const ApparentModel* apparent) {
    model::CollisionIgnores out;
    const auto invalid = [](const std::string& name) {
        return velor_utils::error(
            CompileError::with_text(CompileErrorKind::InvalidScene, fmt::format(kInvalidLinkId, name)));
    };
    for (const auto& [first, second] : world.collision_ignores.link_pairs) {
        // Names can't be resolved without the apparent model, so a single listed pair is already
        // an error, while an empty list still succeeds.
        if (apparent == nullptr) return invalid(first);
        const auto a = find_link_or_world(*apparent, first);
        if (!a) return invalid(first);
        const auto b = find_link_or_world(*apparent, second);
        if (!b) return invalid(second);
        for_each_collider_of(*apparent, *a, [&](uint32_t ca) {
            for_each_collider_of(*apparent, *b, [&](uint32_t cb) {
                // A link pair becomes the cross product of its colliders: 2 on one side and 3 on
                // the other give 6 ignored pairs. Naming the same link twice ignores the pairs
                // within it, and this test drops a collider paired with itself.
                if (ca != cb) out.insert(ca, cb);
            });
        });
    }
    return out;
}

}  // namespace

std::vector<std::optional<uint64_t>> build_collider_ignore_groups(const velorin_core::model::LowPhyScene& scene,
                                                                  const ApparentModel& apparent) {
    // Each link's outermost ancestor (or itself) that disables self-collision,
    // in one pass: parents come before their children, so no walk up per collider.
    std::vector<std::optional<uint64_t>> link_groups(apparent.links.size());
    for (uint64_t l = 0; l < apparent.links.size(); ++l) {
        const auto& parent = apparent.links[l].parent;
        // Inheriting before looking at the link's own flag is what makes the outermost ancestor
        // win. If link 1 and its child link 2 both disable self-collision, both get group 1. The
        // index check keeps the pass from reading a parent whose group isn't computed yet.
        if (parent && *parent < l) link_groups[l] = link_groups[*parent];
        if (!link_groups[l] && apparent.links[l].disable_self_collision) link_groups[l] = l;
    }
    std::vector<std::optional<uint64_t>> groups(scene.colliders.size());
    for (size_t c = 0; c < groups.size() && c < apparent.collider_geometries.size(); ++c) {
        const uint64_t g = apparent.collider_geometries[c];
        // Colliders of the world, or without a valid geometry, stay ungrouped, so the group test
        // can't exclude their pairs.
        if (g >= apparent.geometries.size() || !apparent.geometries[g].link) continue;
        if (*apparent.geometries[g].link < apparent.links.size()) groups[c] = link_groups[*apparent.geometries[g].link];
    }
    return groups;
}

std::vector<velorin_hl::compile::PluginDep> BroadphaseModelBuilder::deps() const {
    using namespace velorin_hl::compile;
    return {dependency<worldbound::CompileRuntimeConvexHullIndex>(),
            dependency<worldbound::CompileRuntimeSdfOctreeBounds>()};
}

velor_utils::Result<void, CompileError> BroadphaseModelBuilder::build(
    velorin_hl::compile::BuildContext& context) const {
    const auto* apparent = context.model.try_get<ApparentModel>();
    auto ignores = collision_ignores(context.world, apparent);
    if (!ignores) return velor_utils::error(ignores.error());
    model::BroadPhaseModel broad =
        model::build_broad_phase_model(context.model, context.world.simulate_option.override_contact_margin);
    broad.collision_ignores = std::move(*ignores);
    const auto* scene = context.model.try_get<velorin_core::model::LowPhyScene>();
    if (scene != nullptr && apparent != nullptr) {
        broad.collider_ignore_groups = build_collider_ignore_groups(*scene, *apparent);
        const auto& groups = broad.collider_ignore_groups;
        // When no collider has a group, the summaries are not built, which saves the walk over all
        // nodes.
        if (std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.has_value(); })) {
            model::build_node_ignore_group_summaries(*scene, groups, broad.node_self_summaries,
                                                     broad.node_subtree_summaries);
        }
    }
    // The model is moved away here, so every field has to be filled in before this line; `groups`
    // refers into it as well.
    context.model.add_module(std::move(broad));
    add_broad_phase_stages(context.pipelines);
    return {};
}

void add_broad_phase_stages(velorin_hl::pipeline::PipelineBuilder& pipelines) {
    using plugin::BroadPhase;
    using plugin::BroadPhaseReportStage;
    using velorin_core::pipeline::forward::ForwardKinematic;
    // Both graphs get the same order: the broad phase reads the global transforms, so it follows
    // forward kinematics, and the report copies the workspace that the broad phase has just
    // filled.
    for (auto* graph : {&pipelines.step, &pipelines.forward_kinematic}) {
        graph->add<BroadPhase, ForwardKinematic>();
        graph->add<BroadPhaseReportStage, BroadPhase>();
    }
}

}  // namespace velorin_broadphase::impls::builder
