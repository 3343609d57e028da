#pragma once
// The articulations of the step's islands, handed to the island solve for the
// O(n) free-motion path of long islands.

#include <string_view>

#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/algorithm/impulse_method/solver/island_tree.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"

namespace velorin_core::pipeline::constraints {

// Kept with the workspace so that its arrays keep their storage between steps.
class IslandTreeData final : public data::PipelineDataImpl<IslandTreeData> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::IslandTreeData";
    algorithm::impulse_method::solver::IslandTrees trees;
};

// Whether some articulation of the scene is long enough for the recursion.
using algorithm::articulated_body::has_tree_articulations;

// Whether the island's mass groups are one articulation each, as the recursion solves them.
bool one_articulation_per_group(const union_::ConstraintIslandHierarchy& hierarchy,
                                const union_::ConstraintIsland& island);

// The trees of this step's islands; none when no articulation of the model is long
// enough for the recursion (the islands then factor their dense mass blocks).
const algorithm::impulse_method::solver::IslandTrees* island_trees(const RunContext& context,
                                                                   const union_::ConstraintIslandHierarchy& hierarchy);

}  // namespace velorin_core::pipeline::constraints
