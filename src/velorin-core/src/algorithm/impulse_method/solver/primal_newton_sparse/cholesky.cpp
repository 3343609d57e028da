/*
 * Solves the sparse Newton system H x = b with a Cholesky factor stored in the slots laid out by
 * SparsePattern. The Hessian is indexed by dof while the factor is indexed by elimination
 * position, so values are permuted on the way in and the solution on the way out. The factor is
 * kept along with the Hessian it came from and recomputed only when that Hessian differs.
 */
#include <algorithm>
#include <cmath>

#include "velor_utils/fatal.hpp"

#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {

namespace {

// Left-looking Cholesky on the factor slots, column by column in elimination order
// (George & Liu, "Computer Solution of Large Sparse Positive Definite Systems", 1981).
bool factorise(SparseWorkspace& workspace) {
    const SparsePattern& pattern = workspace.pattern;
    const uint64_t n = pattern.n;
    std::vector<float>& l = workspace.factor;
    std::fill(l.begin(), l.end(), 0.0f);
    // Scatters H into elimination order. The larger position becomes the row, since the
    // permutation may flip a pair: dofs (5,2) at positions 1 and 4 land in row 4, column 1. Fill
    // slots have no Hessian entry and stay zero.
    for (uint64_t slot = 0; slot < pattern.num_hessian_slots(); ++slot) {
        const uint64_t pr = pattern.position[pattern.hessian_rows[slot]];
        const uint64_t pc = pattern.position[pattern.hessian_columns[slot]];
        const auto it = pattern.factor_slots.find(std::max(pr, pc) + n * std::min(pr, pc));
        if (it == pattern.factor_slots.end()) velor_utils::fatal(kNoEntryForKey);
        l[it->second] = workspace.hessian[slot];
    }
    // Slot of each row of the current column, so updates need no map lookup.
    std::vector<uint64_t>& row_slot = workspace.column_slots;
    row_slot.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t diagonal = pattern.diagonal_slot[i];
        row_slot[i] = diagonal;
        // Entries left by earlier columns are not cleared. That is sound because column k with an
        // entry in row i has its rows beyond i in column i as well, so only slots set here are
        // read.
        for (const auto& [row, slot] : pattern.column_entries[i]) row_slot[row] = slot;
        for (const auto& [k, slot_ik] : pattern.row_entries[i]) {
            const float lik = l[slot_ik];
            const auto& column_k = pattern.column_entries[k];
            // Rows u ≥ i of column k.
            auto first = std::lower_bound(column_k.begin(), column_k.end(), i,
                                          [](const SlotEntry& entry, uint64_t row) { return entry.first < row; });
            for (; first != column_k.end(); ++first) l[row_slot[first->first]] -= lik * l[first->second];
        }
        const float pivot = l[diagonal];
        // Rejects zero, negative, infinite and NaN pivots before the square root. The factor is
        // then only partly computed.
        if (!std::isfinite(pivot) || !(pivot > 0.0f)) return false;
        const float root = std::sqrt(pivot);
        l[diagonal] = root;
        for (const auto& [row, slot] : pattern.column_entries[i]) l[slot] /= root;
    }
    return true;
}

}  // namespace

// Takes the right-hand side in workspace.direction and overwrites it with the solution. Returns
// false if factoring fails, with direction untouched, or if a solution entry is not finite, with
// direction already overwritten.
bool solve_sparse_cholesky(SparseWorkspace& workspace) {
    const SparsePattern& pattern = workspace.pattern;
    const uint64_t n = pattern.n;
    if (!(workspace.factor_valid && workspace.hessian == workspace.factored_hessian)) {
        workspace.factored_hessian.assign(workspace.hessian.begin(), workspace.hessian.end());
        // Cleared first, because factored_hessian already matches the new H and would otherwise
        // vouch for a failed factor on the next call.
        workspace.factor_valid = false;
        if (!factorise(workspace)) return false;
        workspace.factor_valid = true;
    }
    const std::vector<float>& l = workspace.factor;
    std::vector<float>& d = workspace.direction;
    std::vector<float>& y = workspace.solve_scratch;
    y.resize(n);
    for (uint64_t k = 0; k < n; ++k) y[k] = d[pattern.order[k]];
    for (uint64_t j = 0; j < n; ++j) {
        y[j] /= l[pattern.diagonal_slot[j]];
        const float yj = y[j];
        for (const auto& [row, slot] : pattern.column_entries[j]) y[row] -= yj * l[slot];
    }
    // Back substitution with Lᵀ: row j of L serves as column j of Lᵀ, so row_entries gives the
    // earlier unknowns to update.
    for (uint64_t j = n; j-- > 0;) {
        y[j] /= l[pattern.diagonal_slot[j]];
        const float yj = y[j];
        for (const auto& [column, slot] : pattern.row_entries[j]) y[column] -= yj * l[slot];
    }
    bool finite = true;
    for (uint64_t k = 0; k < n; ++k) {
        d[pattern.order[k]] = y[k];
        finite = finite && std::isfinite(y[k]);
    }
    return finite;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
