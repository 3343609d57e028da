/*
 * Keeps solver workspaces for reuse, keyed by their three problem sizes, and limits the heap
 * memory they hold to a byte budget. A lookup returns the entry with matching sizes or builds one,
 * evicting the least recently used entries first to make room. Each entry carries a use stamp and
 * its last measured byte count, and the pool's running total is built from those counts. Arrays
 * may grow after a lookup, so the total is only an estimate until upkeep measures every entry
 * again.
 */
#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse/workspace.hpp"

#include <algorithm>
#include <limits>

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    // Unsigned addition wraps, so a sum below an operand means overflow: the maximum plus 1 gives
    // 0, which is returned as the maximum.
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}
uint64_t saturating_mul(uint64_t a, uint64_t b) {
    // Dividing tests for overflow without causing it; the zero check comes first to keep the
    // division valid.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

template <class T>
uint64_t bytes_of(const std::vector<T>& array) {
    // Capacity rather than size, since a cleared vector still holds its allocation.
    return saturating_mul(array.capacity(), sizeof(T));
}

// An outer array of lists: its handles plus every inner list's capacity.
template <class T>
uint64_t bytes_of_lists(const std::vector<std::vector<T>>& lists) {
    uint64_t total = saturating_mul(lists.capacity(), sizeof(std::vector<T>));
    for (const auto& list : lists) total = saturating_add(total, bytes_of(list));
    return total;
}

// A hash map counts its stored items plus free room, at 17 bytes each.
template <class Map>
uint64_t bytes_of_map(const Map& map) {
    // A load factor above 1 puts more items than buckets in the map, so the larger count is used.
    const uint64_t capacity = std::max<uint64_t>(map.size(), map.bucket_count());
    return saturating_mul(capacity, 17);
}

}  // namespace

// Only the dof count sizes arrays here; the two row counts are just stored, to be matched by the
// pool's lookup.
SparseWorkspace::SparseWorkspace(uint64_t dofs, uint64_t equality_rows, uint64_t unilateral_rows)
    : n(dofs), m_e(equality_rows), m_u(unilateral_rows) {
    pattern.resize(dofs);
    contact_jacobian.assign(dofs * kContactTableColumns, 0.0f);
    contact_weighted.assign(dofs * kContactTableColumns, 0.0f);
    dof_marks.assign(dofs, 0);
}

uint64_t SparseWorkspace::retained_bytes() const {
    const SparsePattern& p = pattern;
    const uint64_t parts[] = {
        bytes_of_lists(p.adjacency),
        bytes_of_lists(p.analysed_adjacency),
        // Ordered sets count their handles only.
        saturating_mul(p.elimination_neighbours.capacity(), 24),
        bytes_of(p.merge_scratch),
        bytes_of(p.active),
        bytes_of(p.degree),
        bytes_of(p.neighbour_scratch),
        bytes_of(p.order),
        bytes_of(p.position),
        bytes_of(p.hessian_rows),
        bytes_of(p.hessian_columns),
        bytes_of(p.diagonal_slot),
        bytes_of_lists(p.column_entries),
        bytes_of_lists(p.row_entries),
        bytes_of_map(p.hessian_slots),
        bytes_of_map(p.factor_slots),
        bytes_of(gradient),
        bytes_of(direction),
        bytes_of(velocity_offset),
        bytes_of(mass_velocity_offset),
        bytes_of(mass_direction),
        bytes_of(plan.eq_residual),
        bytes_of(plan.uni_residual),
        bytes_of(plan.eq_direction),
        bytes_of(plan.uni_direction),
        bytes_of(eq_forces),
        bytes_of(uni_forces),
        bytes_of(contact_dofs),
        saturating_mul(saturating_mul(n, kContactTableColumns), 4),
        saturating_mul(saturating_mul(n, kContactTableColumns), 4),
        bytes_of(clique_dofs),
        bytes_of(dof_marks),
        bytes_of(column_slots),
        bytes_of(solve_scratch),
        bytes_of(hessian),
        bytes_of(factored_hessian),
        bytes_of(factor),
        bytes_of(effective_mass.values),
        bytes_of(effective_mass.block_sizes),
        bytes_of(effective_mass.row_offsets),
        bytes_of(effective_mass.value_offsets),
        bytes_of(effective_mass.row_to_block),
    };
    uint64_t total = 0;
    // Saturating keeps an enormous total above the budget instead of wrapping to a small one.
    for (const uint64_t part : parts) total = saturating_add(total, part);
    return total;
}

// A hit needs all three sizes equal and returns the workspace with its contents as last left. The
// reference is good only until a later call adds or evicts entries, as both can move them.
SparseWorkspace& SparseWorkspacePool::workspace(uint64_t n, uint64_t m_e, uint64_t m_u) {
    counter = saturating_add(counter, 1);
    for (SparseWorkspace& entry : entries) {
        if (entry.n == n && entry.m_e == m_e && entry.m_u == m_u) {
            entry.stamp = counter;
            return entry;
        }
    }
    SparseWorkspace created(n, m_e, m_u);
    created.retained = created.retained_bytes();
    // With a budget of 100, entries of 40 (oldest) and 50 and a new one of 30, the sum of 120
    // evicts the 40 and leaves 80. A workspace larger than the whole budget empties the pool and
    // is still added.
    while (!entries.empty() && saturating_add(retained, created.retained) > kWorkspaceBudgetBytes) {
        evict_least_recent();
    }
    created.stamp = counter;
    retained = saturating_add(retained, created.retained);
    entries.push_back(std::move(created));
    return entries.back();
}

// Needs at least one entry, which both callers check first.
void SparseWorkspacePool::evict_least_recent() {
    uint64_t oldest = 0;
    for (uint64_t i = 1; i < entries.size(); ++i) {
        if (entries[i].stamp < entries[oldest].stamp) oldest = i;
    }
    const uint64_t freed = entries[oldest].retained;
    // Clamped because an unsigned difference below zero would wrap to a huge total and evict
    // everything.
    retained = freed > retained ? 0 : retained - freed;
    // The last entry fills the gap, avoiding a shift of the rest; order carries no meaning since
    // recency lives in the stamps. The test avoids moving an entry onto itself.
    if (oldest + 1 != entries.size()) entries[oldest] = std::move(entries.back());
    entries.pop_back();
}

// Can evict even the sole entry when it exceeds the budget alone, so no workspace reference should
// be held across this call.
void SparseWorkspacePool::upkeep() {
    retained = 0;
    for (SparseWorkspace& entry : entries) {
        entry.retained = entry.retained_bytes();
        retained = saturating_add(retained, entry.retained);
    }
    while (retained > kWorkspaceBudgetBytes && !entries.empty()) evict_least_recent();
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
