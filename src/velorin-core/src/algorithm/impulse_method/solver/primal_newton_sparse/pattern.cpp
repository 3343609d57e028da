/*
 * Works out where each nonzero of the sparse Hessian and its Cholesky factor is stored. Couplings
 * are collected in adjacency, then analyse() orders the dofs to limit fill, numbers the
 * lower-triangle Hessian entries by dof, and numbers the factor entries by elimination position.
 * The result is kept until the couplings change, so repeated solves with the same structure skip
 * the ordering.
 */
#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse/pattern.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <queue>

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {

// Empties the lists but keeps their vectors for reuse, and drops analysed so that the next
// analyse() rebuilds everything.
void SparsePattern::resize(uint64_t dofs) {
    n = dofs;
    adjacency.resize(dofs);
    analysed_adjacency.resize(dofs);
    elimination_neighbours.resize(dofs);
    for (auto& list : adjacency) list.clear();
    for (auto& list : analysed_adjacency) list.clear();
    for (auto& list : elimination_neighbours) list.clear();
    active.assign(dofs, 0);
    degree.assign(dofs, 0);
    neighbour_scratch.clear();
    order.assign(dofs, 0);
    position.assign(dofs, 0);
    hessian_rows.clear();
    hessian_columns.clear();
    diagonal_slot.assign(dofs, 0);
    column_entries.resize(dofs);
    row_entries.resize(dofs);
    for (auto& list : column_entries) list.clear();
    for (auto& list : row_entries) list.clear();
    hessian_slots.clear();
    factor_slots.clear();
    analysed = false;
}

// The pair may come in either order: with n = 10, (2,7) and (7,2) both give key 7 + 10·2 = 27. A
// pair absent from the analysed pattern is fatal.
uint64_t SparsePattern::hessian_slot(uint64_t a, uint64_t b) const {
    const uint64_t row = std::max(a, b);
    const uint64_t column = std::min(a, b);
    const auto it = hessian_slots.find(row + n * column);
    if (it == hessian_slots.end()) velor_utils::fatal(kNoEntryForKey);
    return it->second;
}

// Records each coupling in both directions. Repeated pairs may pile up here; analyse() removes
// them.
void SparsePattern::mark_clique(std::vector<std::vector<uint64_t>>& adjacency, std::span<const uint64_t> dofs) {
    for (uint64_t i = 0; i < dofs.size(); ++i) {
        for (uint64_t j = i + 1; j < dofs.size(); ++j) {
            if (dofs[i] == dofs[j]) continue;
            adjacency[dofs[i]].push_back(dofs[j]);
            adjacency[dofs[j]].push_back(dofs[i]);
        }
    }
}

// Returns true when the pattern was rebuilt and slot numbers may have changed, false when the old
// slots still hold.
bool SparsePattern::analyse() {
    for (auto& list : adjacency) {
        // Sorted, duplicate-free lists make the comparison independent of insertion order, and the
        // set_union in the ordering needs sorted input.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    if (analysed && adjacency == analysed_adjacency) return false;
    for (uint64_t i = 0; i < n; ++i) analysed_adjacency[i].assign(adjacency[i].begin(), adjacency[i].end());
    order_minimum_degree();
    build_hessian_slots();
    build_factor_slots();
    analysed = true;
    return true;
}

// Minimum-degree ordering on the elimination graph: eliminate the active dof of
// least degree (lowest index on ties), turning its active neighbours into a clique.
void SparsePattern::order_minimum_degree() {
    using Candidate = std::pair<uint64_t, uint64_t>;  // (degree, dof)
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    for (uint64_t dof = 0; dof < n; ++dof) {
        elimination_neighbours[dof].assign(adjacency[dof].begin(), adjacency[dof].end());
        active[dof] = 1;
        degree[dof] = elimination_neighbours[dof].size();
        heap.push({degree[dof], dof});
    }
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t chosen = 0;
        while (true) {
            if (heap.empty()) velor_utils::fatal(kNoOrderingCandidate);
            const auto [popped_degree, dof] = heap.top();
            heap.pop();
            // Degrees change without removing old heap entries, so outdated ones are skipped here.
            // If a dof goes from degree 3 to 2, its (3, dof) entry remains but no longer matches.
            if (active[dof] != 0 && degree[dof] == popped_degree) {
                chosen = dof;
                break;
            }
        }
        order[k] = chosen;
        position[chosen] = k;
        neighbour_scratch.clear();
        for (const uint64_t neighbour : elimination_neighbours[chosen]) {
            if (active[neighbour] != 0) neighbour_scratch.push_back(neighbour);
        }
        // Fill: the active neighbours become a clique (each one's set gains the others).
        for (const uint64_t neighbour : neighbour_scratch) {
            std::vector<uint64_t>& set = elimination_neighbours[neighbour];
            merge_scratch.clear();
            std::set_union(set.begin(), set.end(), neighbour_scratch.begin(), neighbour_scratch.end(),
                           std::back_inserter(merge_scratch));
            // A dof is never its own neighbour.
            merge_scratch.erase(std::lower_bound(merge_scratch.begin(), merge_scratch.end(), neighbour));
            set.swap(merge_scratch);
        }
        // Deactivated before the recount so that it does not add to its neighbours' degrees. It
        // stays in their sets, which therefore end up holding the whole filled graph that
        // build_factor_slots reads.
        active[chosen] = 0;
        degree[chosen] = 0;
        for (const uint64_t neighbour : neighbour_scratch) {
            uint64_t count = 0;
            for (const uint64_t other : elimination_neighbours[neighbour]) count += active[other] != 0 ? 1 : 0;
            degree[neighbour] = count;
            heap.push({count, neighbour});
        }
    }
}

// Numbers the diagonal of each column, then the rows below it. With n = 3 and a single coupling
// 0–2, slots 0 to 3 are (0,0), (2,0), (1,1) and (2,2).
void SparsePattern::build_hessian_slots() {
    hessian_slots.clear();
    hessian_rows.clear();
    hessian_columns.clear();
    auto add = [&](uint64_t row, uint64_t column) {
        hessian_slots.emplace(row + n * column, hessian_rows.size());
        hessian_rows.push_back(row);
        hessian_columns.push_back(column);
    };
    for (uint64_t i = 0; i < n; ++i) {
        add(i, i);
        for (const uint64_t j : adjacency[i]) {
            if (j > i) add(j, i);
        }
    }
}

void SparsePattern::build_factor_slots() {
    for (auto& list : column_entries) list.clear();
    for (auto& list : row_entries) list.clear();
    factor_slots.clear();
    // Rows of each column first, as plain rows in the slot field.
    for (uint64_t v = 0; v < n; ++v) {
        for (const uint64_t w : elimination_neighbours[v]) {
            // The filled graph is symmetric, so taking w > v visits each edge once.
            if (w <= v) continue;
            const uint64_t a = std::min(position[v], position[w]);
            const uint64_t b = std::max(position[v], position[w]);
            column_entries[a].push_back({b, 0});
        }
    }
    uint64_t slot = 0;
    for (uint64_t column = 0; column < n; ++column) {
        auto& rows = column_entries[column];
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [](const SlotEntry& x, const SlotEntry& y) { return x.first == y.first; }),
                   rows.end());
        // Slots run consecutively down each column, diagonal first: if column 0 has rows 2 and 3,
        // they get slots 1 and 2, and the diagonal of column 1 gets slot 3.
        diagonal_slot[column] = slot;
        factor_slots.emplace(column + n * column, slot);
        ++slot;
        for (SlotEntry& entry : rows) {
            entry.second = slot;
            // Columns are visited in ascending order, so each row's list is sorted by column
            // without a separate sort.
            row_entries[entry.first].push_back({column, slot});
            factor_slots.emplace(entry.first + n * column, slot);
            ++slot;
        }
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
