/*
 * Gathers, for each constraint island, the articulations that can be solved one by one as trees,
 * along with the scene, kinematic and inertia data that solve reads. The result lives in the
 * pipeline's own storage and is refilled on each call, so a returned pointer shows the latest
 * fill. A null return means the scene has no tree articulations.
 */
#include "velorin_core/pipeline/constraints/island_trees.hpp"

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"

namespace velorin_core::pipeline::constraints {

// Applies the same test per group as the loop in island_trees, so the two must change together: an
// island that fails here gets an empty range there. A group with zero articulations fails too,
// while an island without mass groups passes.
bool one_articulation_per_group(const union_::ConstraintIslandHierarchy& hierarchy,
                                const union_::ConstraintIsland& island) {
    for (uint64_t g = island.mass_group_start; g < island.mass_group_start + island.num_mass_groups; ++g) {
        if (hierarchy.mass_groups[g].num_articulation != 1) return false;
    }
    return true;
}

const algorithm::impulse_method::solver::IslandTrees* island_trees(const RunContext& context,
                                                                   const union_::ConstraintIslandHierarchy& hierarchy) {
    const model::Model& model = context.model;
    const auto& scene = model.get<model::LowPhyScene>();
    if (!has_tree_articulations(scene)) return nullptr;
    const data::InstanceState& data = context.data;
    algorithm::impulse_method::solver::IslandTrees& trees = context.pipeline.ensure<IslandTreeData>().trees;
    const auto& inertia = data.get<inertia_force::InertiaMatrixBiasForce>();
    trees.input = {&scene,
                   data.get<data::LinkKinematics>().local_transforms,
                   model::overridable<model::LinkInertias>(model, data).values,
                   model::overridable<model::JointArmatures>(model, data).values,
                   inertia.inertia_matrix,
                   inertia.block_written,
                   inertia.block_offsets,
                   inertia.waiting.diagonal};
    // The lists are reused between calls, so old entries have to go before the new offsets are
    // taken.
    trees.articulations.clear();
    trees.island_starts.clear();
    for (const union_::ConstraintIsland& island : hierarchy.islands) {
        const uint64_t first = trees.articulations.size();
        // Pushed before the groups are examined, so every island has a start even if it ends up
        // with no articulations, and indices stay aligned with hierarchy.islands.
        trees.island_starts.push_back(first);
        for (uint64_t g = island.mass_group_start; g < island.mass_group_start + island.num_mass_groups; ++g) {
            const union_::MassGroup& group = hierarchy.mass_groups[g];
            // Articulations coupled into one block cannot be solved one by one: the island keeps its dense path.
            if (group.num_articulation != 1) {
                // Drops what earlier groups of this island already added, leaving its range empty.
                // With islands of two articulations, a coupled group, and one articulation,
                // island_starts ends as 0, 2, 2, 3.
                trees.articulations.resize(first);
                break;
            }
            trees.articulations.push_back(hierarchy.articulations[group.articulation_start].articulation);
        }
    }
    // The closing entry lets island i be read as island_starts[i] up to island_starts[i + 1], the
    // last one included.
    trees.island_starts.push_back(trees.articulations.size());
    return &trees;
}

}  // namespace velorin_core::pipeline::constraints
