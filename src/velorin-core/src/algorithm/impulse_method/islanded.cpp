/*
 * Holds the constraint rows, damping forces and per-dof data of all islands in shared arrays, and
 * starts their solve. The writers append each row's parameters to parallel arrays and its entries,
 * mapped from world to island dofs, to a sparse matrix, so that one row index addresses them all.
 * A reset empties the rows and fits the dof and mass arrays to the new sizes before the next rows
 * are written.
 */
#include "velorin_core/algorithm/impulse_method/islanded.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "algebra_sparse/dense.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/islanded/parallel.hpp"
#include "velorin_core/algorithm/impulse_method/islanded/statistics.hpp"

namespace velorin_core::algorithm::impulse_method::islanded {

namespace {

constexpr const char* kEmptyRow = "constraint row must have at least one entry ({} columns, {} values)";

// Runs before a writer appends anything, so a rejected row never leaves the parallel arrays at
// different lengths.
void check_row_shape(std::span<const uint64_t> columns, std::span<const float> values) {
    if (columns.empty() || columns.size() != values.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(kEmptyRow), columns.size(), values.size()));
    }
}

uint64_t map_index(std::span<const uint64_t> map, uint64_t index) {
    if (index >= map.size()) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    return map[index];
}

// Island-local columns ascend with the world columns within a mass group, but
// an island orders its dofs group by group: a row over articulations of two
// groups (an equality joined to a tendon's or actuator's group, say) can map
// out of order, and is then sorted by its local columns.
void append_entries(algebra_sparse::CsrMatrixSet& jacobian, const algebra_sparse::CsrMatrixStart& start,
                    std::span<const uint64_t> dof_to_island_dof, std::span<const uint64_t> columns,
                    std::span<const float> values) {
    // The test is strict, so two columns that map to the same dof also take the sorting path. A
    // row of one entry always counts as ascending.
    bool ascending = true;
    for (uint64_t k = 1; k < columns.size() && ascending; ++k) {
        ascending = map_index(dof_to_island_dof, columns[k - 1]) < map_index(dof_to_island_dof, columns[k]);
    }
    algebra_sparse::CsVecBuilder builder = jacobian.row_builder(start, kWriterZeroThreshold);
    if (ascending) {
        for (uint64_t k = 0; k < columns.size(); ++k) builder.push(map_index(dof_to_island_dof, columns[k]), values[k]);
        return;
    }
    // Kept per thread, so that steady steps reuse its capacity.
    thread_local std::vector<std::pair<uint64_t, float>> entries;
    entries.clear();
    for (uint64_t k = 0; k < columns.size(); ++k) entries.emplace_back(map_index(dof_to_island_dof, columns[k]), values[k]);
    // Each value travels with its column: world columns {2, 5} that map to {7, 1} are pushed as 1
    // with the second value, then 7 with the first.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [column, value] : entries) builder.push(column, value);
}

// Elements already present keep their values; only added ones start from T{}.
template <class T>
void resize_to(std::vector<T>& array, uint64_t length) {
    array.resize(length, T{});
}

}  // namespace

void UnilateralConstraints::clear() {
    jacobian.clear();
    bounciness.clear();
    position_error.clear();
    inv_eff_mass_scale.clear();
    inv_eff_mass_add.clear();
    lambda_lower_bound.clear();
    lambda_upper_bound.clear();
    friction.clear();
    inv_mass_reference.clear();
}

void EqualityConstraints::clear() {
    jacobian.clear();
    position_error.clear();
    inv_eff_mass_scale.clear();
    inv_eff_mass_add.clear();
}

void IslandedImplicitDampingForces::clear() {
    jacobian.clear();
    articulation_indices.clear();
    coefficients.clear();
}

void IslandedDynamicSystem::reset(uint64_t num_dofs, uint64_t num_mass_elements) {
    // The length of velocity decides for all the per-dof arrays at once, so they must change size
    // together. With an unchanged count their old contents stay, and the same holds for
    // mass_values below.
    if (num_dofs != velocity.size()) {
        for (const DofArrayRow& row : kDofArrays) resize_to(this->*row.store, num_dofs);
        resize_to(elimination_tree, num_dofs);
        resize_to(row_to_block, num_dofs);
    }
    if (num_mass_elements != mass_values.size()) resize_to(mass_values, num_mass_elements);
    reset_rows();
    block_row_offsets.clear();
    block_element_offsets.clear();
    // Makes bind_island derive row_to_block again, since the block offsets it was computed from
    // have just been cleared.
    row_to_block_ready = false;
}

// Drops only what belongs to rows and damping forces. The dof arrays, mass values and block
// offsets stay as they are.
void IslandedDynamicSystem::reset_rows() {
    lambda.clear();
    eq_lambda.clear();
    unilateral.clear();
    equality.clear();
    damping.clear();
}

void IslandedDynamicSystem::solve(const SolverConfig& config, SolveConstraintsReport* report) {
    // Each island writes its own results slot, possibly from a pool thread, so all slots must
    // exist before the solve starts.
    results.resize(partitions.size());
    solve_islands(*this, config);
    if (report != nullptr) write_statistics(partitions, results, *report);
}

void IslandEqualityConstraintsWriter::push(std::span<const uint64_t> world_columns, std::span<const float> values,
                                           const ForceParams& params) {
    check_row_shape(world_columns, values);
    target_.position_error.push_back(params.position_error);
    target_.inv_eff_mass_scale.push_back(params.inv_eff_mass_scale);
    target_.inv_eff_mass_add.push_back(params.inv_eff_mass_add);
    append_entries(target_.jacobian, start_, dof_to_island_dof_, world_columns, values);
    ++rows_;
}

void IslandUnilateralConstraintsWriter::push(std::span<const uint64_t> world_columns, std::span<const float> values,
                                             const UnilateralForceParams& params) {
    check_row_shape(world_columns, values);
    FrictionLink link;
    if (params.friction) {
        // The link is stored relative to the island. With island_first_row_ 10 and rows_ 3, store
        // rows 10 to 12 are accepted and 12 becomes 2. Testing the lower limit first keeps the
        // unsigned subtraction from wrapping.
        const uint64_t normal_store_row = map_index(row_map_, params.friction->normal_jacobi_index);
        // The normal row lies earlier in the same island.
        if (normal_store_row < island_first_row_ || normal_store_row - island_first_row_ >= rows_) {
            velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
        }
        link = {1, normal_store_row - island_first_row_, params.friction->friction};
    }
    target_.bounciness.push_back(params.bounciness);
    target_.position_error.push_back(params.force.position_error);
    target_.inv_eff_mass_scale.push_back(params.force.inv_eff_mass_scale);
    target_.inv_eff_mass_add.push_back(params.force.inv_eff_mass_add);
    target_.lambda_lower_bound.push_back(params.lambda_lower_bound);
    target_.lambda_upper_bound.push_back(params.lambda_upper_bound);
    // A row without friction still stores a default link, because bind_island's helpers cut the
    // same row range out of each of these arrays.
    target_.friction.push_back(link);
    target_.inv_mass_reference.push_back(params.inv_mass_reference);
    append_entries(target_.jacobian, start_, dof_to_island_dof_, world_columns, values);
    // Counted last, so the check above sees only earlier rows and a friction row cannot name
    // itself as its normal.
    ++rows_;
}

}  // namespace velorin_core::algorithm::impulse_method::islanded
