#pragma once
// Per-thread workspaces of the sparse primal Newton solver, one per island shape
// (n, m_e, m_u), kept across steps under a byte budget with least-recently-used
// eviction.

#include <cstdint>
#include <span>
#include <vector>

#include "algebra_sparse/diag.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse/pattern.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {

inline constexpr uint64_t kWorkspaceBudgetBytes = 67108864;  // 64 MiB per thread
inline constexpr uint64_t kContactTableColumns = 6;          // rows of one contact: normal + 5 tangents

// Owned copy of M̃ in the block-diagonal layout.
struct EffectiveMassSnapshot {
    std::vector<float> values;
    std::vector<uint64_t> block_sizes;
    std::vector<uint64_t> row_offsets;
    std::vector<uint64_t> value_offsets;
    std::vector<uint64_t> row_to_block;

    algebra_sparse::DiagonalBlockMatrixView view() const { return {values, row_offsets, value_offsets, row_to_block}; }
};

struct SparseWorkspace {
    SparsePattern pattern;
    std::vector<float> gradient;
    std::vector<float> direction;
    std::vector<float> velocity_offset;                  // r_v = v − v_free
    std::vector<float> mass_velocity_offset;             // M̃ r_v
    std::vector<float> mass_direction;                   // M̃ d
    primal_newton::PrimalConstraintEvaluationPlan plan;  // residuals and J d along one Newton step
    std::vector<float> eq_forces;
    std::vector<float> uni_forces;
    std::vector<uint64_t> contact_dofs;   // dofs touched by one contact
    std::vector<float> contact_jacobian;  // n × 6: per touched dof, the contact rows' entries
    std::vector<float> contact_weighted;  // n × 6: the same rows times the contact block
    std::vector<uint64_t> clique_dofs;
    std::vector<uint8_t> dof_marks;
    std::vector<uint64_t> column_slots;  // factorisation scratch: slot of each row of the current column
    std::vector<float> solve_scratch;    // right-hand side in elimination order
    std::vector<float> hessian;
    std::vector<float> factored_hessian;
    std::vector<float> factor;
    EffectiveMassSnapshot effective_mass;
    bool factor_valid = false;
    uint64_t n = 0;
    uint64_t m_e = 0;
    uint64_t m_u = 0;
    uint64_t retained = 0;
    uint64_t stamp = 0;

    // An empty workspace of that shape: per-dof arrays sized, lists empty.
    SparseWorkspace(uint64_t dofs, uint64_t equality_rows, uint64_t unilateral_rows);
    uint64_t retained_bytes() const;
};

// Pooled in the thread's ObjectPools; keeps its workspaces across takes.
struct SparseWorkspacePool {
    std::vector<SparseWorkspace> entries;
    uint64_t retained = 0;
    uint64_t counter = 0;

    // The workspace of that key, created (evicting the least recently used while
    // over budget) when missing. Valid until the next lookup or upkeep.
    SparseWorkspace& workspace(uint64_t n, uint64_t m_e, uint64_t m_u);
    // Recounts every workspace and evicts the least recently used while over budget.
    void upkeep();
    // Taking the pool from ObjectPools must not drop the cached workspaces.
    void reset() {}

private:
    void evict_least_recent();
};

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
