/*
 * Flattens hand-written island descriptions into one `IslandedDynamicSystem`, so that a test
 * states masses, velocities and rows and gets a store it can solve. `build_store` first totals the
 * sizes, resets the store to them, and then walks the islands with running offsets that place each
 * one's slice in the shared arrays. Rows pass through the writers while their start multipliers
 * are appended in step. The helpers after it supply mass blocks, row parameters and a solver
 * config.
 */
#pragma once
// Builds small island systems through the same writers the constraint assembly uses.

#include <cstdint>
#include <numeric>
#include <vector>

#include "algebra_sparse/diag.hpp"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"

namespace velorin_core::algorithm::impulse_method::testing {

using solver::constraint::ForceParams;
using solver::constraint::TangentFriction;
using solver::constraint::UnilateralForceParams;

// The two vectors run in parallel: `values[i]` is the Jacobian entry in column `columns[i]`.
struct Row {
    std::vector<uint64_t> columns;  // island-local dofs, ascending
    std::vector<float> values;
};

struct UnilateralRow {
    Row row;
    UnilateralForceParams params;
    // Multiplier the solve starts from; it lands in `lambda` at the index of its row.
    float start = 0.0f;
};

struct EqualityRow {
    Row row;
    ForceParams params;
    float start = 0.0f;
};

struct IslandLayout {
    // The orders of the blocks must add up to `velocity.size()`: the store is sized from the
    // velocities, but the elimination tree is written block by block.
    std::vector<std::vector<float>> blocks;  // mass groups, each column-major k × k
    std::vector<float> velocity;
    std::vector<float> explicit_force;  // empty = zeros
    std::vector<float> joint_damping;   // empty = none
    std::vector<UnilateralRow> unilateral;
    std::vector<EqualityRow> equality;
};

// Counts up to the first k whose square reaches the size: 9 values give 3, an empty block gives 0.
inline uint64_t block_order(const std::vector<float>& block) {
    uint64_t k = 0;
    while (k * k < block.size()) ++k;
    return k;
}

// Appends islands in order; friction links in `unilateral` use island-local row indices.
inline void build_store(islanded::IslandedDynamicSystem& store, const std::vector<IslandLayout>& islands) {
    uint64_t dofs = 0;
    uint64_t elements = 0;
    for (const IslandLayout& island : islands) {
        dofs += island.velocity.size();
        for (const auto& block : island.blocks) elements += block.size();
    }
    // Both totals are needed before the loop, because velocities, masses and tree entries are
    // written by index rather than appended.
    store.reset(dofs, elements);
    store.partitions.assign(islands.size(), {});
    uint64_t dof = 0, element = 0, groups = 0, uni = 0, eq = 0;
    for (uint64_t k = 0; k < islands.size(); ++k) {
        const IslandLayout& island = islands[k];
        const uint64_t n = island.velocity.size();
        islanded::IslandPartition& p = store.partitions[k];
        p.dof_offset = dof;
        p.num_dofs = n;
        p.massgroup_offset = groups;
        p.num_massgroups = island.blocks.size();
        p.mass_element_offset = element;
        p.unilateral_offset = uni;
        p.num_unilateral = island.unilateral.size();
        p.equality_offset = eq;
        p.num_equality = island.equality.size();
        p.damping_offset = store.damping.coefficients.size();
        p.has_joint_damping = !island.joint_damping.empty();
        // Every island opens its own run of offsets at 0, so the entries are island-local. Blocks
        // of order 1 and 2 give rows 0, 1, 3 and elements 0, 1, 5.
        store.block_row_offsets.push_back(0);
        store.block_element_offsets.push_back(0);
        uint64_t local_row = 0;
        uint64_t local_element = 0;
        for (const auto& block : island.blocks) {
            const uint64_t order = block_order(block);
            // Parents are numbered within the block and form a chain: order 3 yields UINT64_MAX
            // (root), 0, 1.
            for (uint64_t r = 0; r < order; ++r)
                store.elimination_tree[dof + local_row + r] = r == 0 ? UINT64_MAX : r - 1;
            std::copy(block.begin(), block.end(),
                      store.mass_values.begin() + static_cast<long>(element + local_element));
            local_row += order;
            local_element += block.size();
            store.block_row_offsets.push_back(local_row);
            store.block_element_offsets.push_back(local_element);
        }
        p.num_mass_elements = local_element;
        for (uint64_t i = 0; i < n; ++i) {
            store.velocity[dof + i] = island.velocity[i];
            store.explicit_force[dof + i] = island.explicit_force.empty() ? 0.0f : island.explicit_force[i];
            store.joint_damping[dof + i] = island.joint_damping.empty() ? 0.0f : island.joint_damping[i];
        }
        // Row columns are already island-local, so the dof map changes nothing.
        std::vector<uint64_t> identity(n);
        std::iota(identity.begin(), identity.end(), 0);
        // Maps island row i to store row `uni + i`. The writer also receives `uni`, which lets it
        // turn a friction link back into an island-local index.
        std::vector<uint64_t> row_map(island.unilateral.size());
        std::iota(row_map.begin(), row_map.end(), uni);
        {
            islanded::IslandUnilateralConstraintsWriter writer(store.unilateral, n, identity, row_map, uni);
            for (const UnilateralRow& row : island.unilateral) {
                writer.push(row.row.columns, row.row.values, row.params);
                store.lambda.push_back(row.start);
            }
        }
        {
            islanded::IslandEqualityConstraintsWriter writer(store.equality, n, identity);
            for (const EqualityRow& row : island.equality) {
                writer.push(row.row.columns, row.row.values, row.params);
                store.eq_lambda.push_back(row.start);
            }
        }
        dof += n;
        element += local_element;
        // One more than the block count, to step over the leading 0 in the offset arrays.
        groups += island.blocks.size() + 1;
        uni += island.unilateral.size();
        eq += island.equality.size();
    }
}

// Masses {1, 3} become {1, 0, 0, 3}.
inline std::vector<float> diagonal_block(std::vector<float> masses) {
    const uint64_t n = masses.size();
    std::vector<float> block(n * n, 0.0f);
    for (uint64_t i = 0; i < n; ++i) block[i * n + i] = masses[i];
    return block;
}

// The bounds let the row push but never pull.
inline UnilateralForceParams contact_normal(float position_error = 0.0f) {
    UnilateralForceParams params;
    params.force.position_error = position_error;
    params.lambda_lower_bound = 0.0f;
    params.lambda_upper_bound = std::numeric_limits<float>::infinity();
    return params;
}

// The row's own bounds are infinite; what limits it is `mu` times the impulse of row `normal`, an
// island-local index.
inline UnilateralForceParams friction_row(uint64_t normal, float mu) {
    UnilateralForceParams params;
    params.friction = TangentFriction{normal, mu};
    params.lambda_lower_bound = -std::numeric_limits<float>::infinity();
    params.lambda_upper_bound = std::numeric_limits<float>::infinity();
    return params;
}

// Dense back end, tolerance 1e-7, time step 0.01.
inline solver::common::SolverConfig dense_config(solver::common::SolverType type = solver::common::SolverType::PGS,
                                                 uint64_t iterations = 200) {
    solver::common::SolverConfig config;
    config.max_iterations = iterations;
    config.tolerance = 1e-7f;
    config.timestep = 0.01f;
    config.solver_type = type;
    config.backend = solver::common::SolverBackend::Dense;
    return config;
}

}  // namespace velorin_core::algorithm::impulse_method::testing
