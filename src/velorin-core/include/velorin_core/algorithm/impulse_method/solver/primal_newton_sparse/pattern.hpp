#pragma once
// Structure of the sparse primal Newton Hessian of one island: which dofs couple
// (mass-group blocks, the dofs of every row, the dofs of every contact), a
// minimum-degree elimination order, and the slots of the Hessian and of its
// Cholesky factor. Rebuilt only when the couplings change.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {

inline constexpr const char* kNoOrderingCandidate = "active sparse ordering candidate must exist";
inline constexpr const char* kNoEntryForKey = "no entry found for key";

// (row or column, slot) of one factor entry.
using SlotEntry = std::pair<uint64_t, uint64_t>;

struct SparsePattern {
    std::vector<std::vector<uint64_t>> adjacency;  // per dof, sorted and duplicate-free once built
    std::vector<std::vector<uint64_t>> analysed_adjacency;
    // Adjacency plus fill, each an ordered set kept as an ascending array: a clique's
    // fill is one linear merge per member instead of one tree insertion per pair.
    std::vector<std::vector<uint64_t>> elimination_neighbours;
    std::vector<uint64_t> merge_scratch;
    std::vector<uint8_t> active;
    std::vector<uint64_t> degree;
    std::vector<uint64_t> neighbour_scratch;
    std::vector<uint64_t> order;     // elimination position → dof
    std::vector<uint64_t> position;  // dof → elimination position
    std::vector<uint64_t> hessian_rows;
    std::vector<uint64_t> hessian_columns;
    // Factor structure in elimination positions.
    std::vector<uint64_t> diagonal_slot;                   // per column
    std::vector<std::vector<SlotEntry>> column_entries;    // per column: (row > column, slot), rows ascending
    std::vector<std::vector<SlotEntry>> row_entries;       // per row: (column < row, slot)
    std::unordered_map<uint64_t, uint64_t> hessian_slots;  // row + n · column (row ≥ column, dofs)
    std::unordered_map<uint64_t, uint64_t> factor_slots;   // row + n · column (row ≥ column, positions)
    uint64_t n = 0;
    bool analysed = false;

    // Sizes every per-dof array to n with empty lists; forgets any analysis.
    void resize(uint64_t dofs);
    uint64_t num_hessian_slots() const { return hessian_rows.size(); }
    uint64_t num_factor_slots() const { return factor_slots.size(); }

    // Slot of the Hessian entry (row, column), in either order; a missing slot stops.
    uint64_t hessian_slot(uint64_t a, uint64_t b) const;

    // Sorts and deduplicates the adjacency; redoes the ordering and the symbolic
    // factorisation unless the adjacency equals the one last analysed. Returns
    // whether a new analysis was made.
    bool analyse();

    // Makes every two different dofs of the list neighbours.
    static void mark_clique(std::vector<std::vector<uint64_t>>& adjacency, std::span<const uint64_t> dofs);

private:
    void order_minimum_degree();
    void build_hessian_slots();
    void build_factor_slots();
};

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
