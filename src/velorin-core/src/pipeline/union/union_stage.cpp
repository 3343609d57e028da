#include "velorin_core/pipeline/union/union_stage.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"

namespace velorin_core::pipeline::union_ {

using algorithm::hierarchical_union_find::HierarchicalKey;

namespace {

// The sorted keys of n articulations none of which is united with another.
bool singleton_keys(std::span<const HierarchicalKey> keys, size_t n) {
    if (keys.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const auto element = static_cast<uint32_t>(i);
        if (keys[i] != HierarchicalKey{element, element, element}) return false;
    }
    return true;
}

}  // namespace

void UnionStage::run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools) {
    (void)pools;
    const model::Model& model = context.model;
    const auto& scene = model.get<model::LowPhyScene>();
    const auto& constraint_plugins = model.get<constraints::ConstraintPluginSet>();
    const auto& damping_plugins = model.get<implicit_damping_force::ImplicitDampingForcePluginSet>();
    data::PipelineData& pipeline = context.pipeline;
    ConstraintIslandHierarchy& hierarchy = pipeline.ensure<ConstraintIslandHierarchy>();

    // Kept in place: taking it out and back would cost two table updates a step.
    constraints::ConstraintData* constraint_data = pipeline.try_get_mut<constraints::ConstraintData>();
    if (constraint_data == nullptr) constraint_data = &pipeline.insert(std::make_unique<constraints::ConstraintData>());
    auto& dsu = constraint_data->dsu;
    const size_t num_articulations = scene.articulations.size();
    // The sets of the last step stand while this step repeats its unions.
    dsu.begin_step(num_articulations);

    UnionContext union_context{model, context.data, pipeline, dsu, scene};
    const auto& options = model.get<model::Options>();
    if (!options.disable_constraints) {
        for (const auto& plugin : constraint_plugins) {
            if (plugin->is_active(model)) plugin->build_constraint_island(union_context);
        }
    }
    if (!options.disable_damping) {
        for (const auto& plugin : damping_plugins) {
            if (plugin->is_active(model)) plugin->build_effective_mass_group(union_context);
        }
    }

    const bool same_unions = dsu.end_step();

    std::vector<HierarchicalKey>& keys = hierarchy.sorted_keys;
    // Nothing united: every articulation is its own island, and the keys of the last step
    // that were already those need no rebuilding.
    if (dsu.singletons(num_articulations) && singleton_keys(keys, num_articulations)) {
        if (!hierarchy.built_from(scene, keys)) hierarchy.rebuild(scene, keys);
        return;
    }
    // The last step's unions again: its keys are this step's.
    if (same_unions && keys.size() == num_articulations) {
        if (!hierarchy.built_from(scene, keys)) hierarchy.rebuild(scene, keys);
        return;
    }
    keys.clear();
    keys.reserve(num_articulations);
    for (size_t i = 0; i < num_articulations; ++i) keys.push_back(dsu.key_of(i));
    if (keys.size() > 1) std::sort(keys.begin(), keys.end());  // one key: the sort's set-up is all it would cost
    // The islands change only when the coupling or the articulations do.
    if (!hierarchy.built_from(scene, keys)) hierarchy.rebuild(scene, keys);
}

}  // namespace velorin_core::pipeline::union_
