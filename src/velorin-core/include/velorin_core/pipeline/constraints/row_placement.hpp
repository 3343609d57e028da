#pragma once
// Placing one kind of buffer rows into the island store: every row goes to the
// island of its columns, islands in order and rows of one island in buffer
// order, its columns made island-local, in one pass. What the placement
// depends on (the rows' columns and the island layout) is kept: while it stays
// the same from one step to the next (persistent contacts), a step copies only
// the rows' values, parameters and warm starts.

#include <cstdint>
#include <span>
#include <vector>

#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"

namespace velorin_core::pipeline::constraints {

// The island of every world dof (kNoIndex for a dof of no island), for one island layout, and
// per dof of an island the last dof of its articulation (0 for the others).
void fill_dof_islands(const model::LowPhyScene& scene, const union_::ConstraintIslandHierarchy& hierarchy,
                      std::vector<uint64_t>& dof_island, std::vector<uint64_t>& dof_run_end);

// What one kind's placement keeps between steps besides its two row maps.
struct RowPlacement {
    std::vector<uint64_t> row_island;
    std::vector<uint64_t> island_cursor;  // scratch of the ordering
    // The buffer's row offsets and columns the store's Jacobians were laid out for, and the
    // buffer entry of every stored value.
    std::vector<uint64_t> placed_row_offsets;
    std::vector<uint64_t> placed_columns;
    std::vector<uint64_t> value_source;
    // The store's Jacobians, the maps and the islands' row ranges belong to those columns.
    bool kept = false;
    // Every row sits at its own position in its own order: the values copy in one run.
    bool in_order = false;
};

// What a placement reads besides the buffer.
struct PlacementInputs {
    const model::LowPhyScene& scene;
    const union_::ConstraintIslandHierarchy& hierarchy;
    std::span<const uint64_t> dof_island;
    // fill_dof_islands' last dof of each dof's articulation; empty: every column is checked.
    std::span<const uint64_t> dof_run_end = {};
};

// A kind's maps between buffer rows and system positions (island k's rows take one run of
// positions), and what is kept of its placement.
struct PlacementMaps {
    std::vector<uint64_t>& order;    // system position → buffer row
    std::vector<uint64_t>& row_map;  // buffer row → system position
    RowPlacement& kept;
};

// Before the buffer is emptied for a new step: its rows are the ones the kept placement was
// laid out for, taken over by a swap instead of a copy.
template <class P>
void take_placed_columns(RowPlacement& placement, buffer::GenericConstraintBuffer<P>& buffer) {
    placement.placed_row_offsets.swap(buffer.row_offsets);
    placement.placed_columns.swap(buffer.col_indices);
}

void place_unilateral_rows(const PlacementInputs& in,
                           const buffer::GenericConstraintBuffer<
                               algorithm::impulse_method::solver::constraint::UnilateralForceParams>& buffer,
                           algorithm::impulse_method::islanded::IslandedDynamicSystem& system, const PlacementMaps& maps);

void place_equality_rows(
    const PlacementInputs& in,
    const buffer::GenericConstraintBuffer<algorithm::impulse_method::solver::constraint::ForceParams>& buffer,
    algorithm::impulse_method::islanded::IslandedDynamicSystem& system, const PlacementMaps& maps);

}  // namespace velorin_core::pipeline::constraints
