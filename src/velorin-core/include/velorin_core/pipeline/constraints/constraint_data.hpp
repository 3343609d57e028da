#pragma once
// ConstraintData: the workspace of the constraint stages of one step: the
// union-find of the island stage, the two row buffers the plug-ins fill, the
// island system handed to the solver, and the maps between buffer rows and
// system positions (island k's rows occupy one contiguous run of positions).

#include <cstdint>
#include <string_view>
#include <vector>

#include "velorin_core/algorithm/hierarchical_union_find.hpp"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/row_placement.hpp"

namespace velorin_core::pipeline::constraints {

using algorithm::impulse_method::solver::constraint::ForceParams;
using algorithm::impulse_method::solver::constraint::UnilateralForceParams;
using UnilateralBuffer = buffer::GenericConstraintBuffer<UnilateralForceParams>;
using EqualityBuffer = buffer::GenericConstraintBuffer<ForceParams>;

// What the island layout held in a ConstraintData's system was laid out for: the layout is
// reused while the model and the island hierarchy stay the same.
struct IslandLayoutKey {
    uint64_t model_uid = 0;
    uint64_t hierarchy_generation = 0;
    bool valid = false;
    bool tree_extended = false;  // the last solve linked damping terms into the elimination tree
    // The last step had no rows and no damping terms: the store holds none, every island's row
    // ranges are empty, and a step on the same layout without rows has nothing to clear.
    bool without_rows = false;
};

class ConstraintData final : public data::PipelineDataImpl<ConstraintData> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::ConstraintData";

    algorithm::hierarchical_union_find::DualHierarchicalDSU dsu;
    UnilateralBuffer unilateral_buffer;
    EqualityBuffer equality_buffer;
    algorithm::impulse_method::islanded::IslandedDynamicSystem system;
    std::vector<uint64_t> unilateral_order;  // system position → buffer row
    std::vector<uint64_t> equality_order;
    std::vector<uint64_t> unilateral_row_map;  // buffer row → system position
    std::vector<uint64_t> equality_row_map;
    // What each kind's placement keeps for the next step, and the island of every dof of the layout.
    RowPlacement unilateral_placement;
    RowPlacement equality_placement;
    std::vector<uint64_t> dof_island;
    std::vector<uint64_t> dof_run_end;  // the last dof of each dof's articulation
    IslandLayoutKey layout_key;
    // The world's velocities as the step found them, put back when the step fails.
    std::vector<float> velocity_before_step;
};

}  // namespace velorin_core::pipeline::constraints
