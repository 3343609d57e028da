#pragma once
// Dense workspace of the primal Newton solver, kept per thread and keyed by the island's
// dof count under a 64 MiB budget, and the dense Hessian assembly and Cholesky solve.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/dense.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

inline constexpr uint64_t kWorkspaceBudgetBytes = 64ull << 20;
inline constexpr const char* kNumDofPositive = "assertion failed: num_dof > 0";

struct ContactHessianScratch {
    algebra_sparse::DenseMatrix contact_jacobian;      // 6 × n
    algebra_sparse::DenseMatrix block_times_jacobian;  // 6 × n
    std::vector<uint64_t> touched;
    std::vector<uint8_t> marks;  // n
};

// H = L D Lᵀ as padded_dense::factor_ldlt leaves it.
struct CholeskyCache {
    algebra_sparse::DenseMatrix lower_copy;  // H as last factored (its lower triangle)
    padded_dense::LdltFactor factor;
    bool factor_valid = false;
};

struct CachedPrimalWorkspace {
    // n × n matrices are stored with padded columns (padded_dense.hpp).
    algebra_sparse::DenseMatrix mass;  // M̃, both triangles
    algebra_sparse::DenseVector v;
    algebra_sparse::DenseVector gradient;
    algebra_sparse::DenseMatrix hessian;  // M̃ plus the rows' terms in the lower triangle
    algebra_sparse::DenseVector direction;
    algebra_sparse::DenseVector r_v;       // v − v_free
    algebra_sparse::DenseVector mass_r_v;  // M̃ r_v
    algebra_sparse::DenseVector mass_d;    // M̃ d
    std::vector<float> eq_force;
    std::vector<float> uni_force;
    std::vector<float> uni_coefficient;
    std::vector<float> uni_coefficient_last;
    std::vector<uint8_t> uni_state;
    std::vector<uint8_t> uni_state_last;
    std::vector<ContactBlock> contact_blocks;
    PrimalConstraintEvaluationPlan plan;
    padded_dense::DenseRows dense_rows;  // the island's rows, when its dofs take the whole-column kernels
    std::vector<float> row_products;     // J x for every row, from dense_rows
    DenseRowScratch row_scratch;
    std::vector<float> free_motion_rhs;  // n
    std::vector<float> free_velocity;    // n
    ConstraintModel model;
    ContactHessianScratch scratch;
    CholeskyCache cholesky;
    bool previous_state_recorded = false;
    bool v_is_free = false;  // v = v_free: no step taken yet
    uint64_t n = 0, m_e = 0, m_u = 0;
    uint64_t bytes = 0;
    uint64_t stamp = 0;

    CachedPrimalWorkspace(uint64_t n, uint64_t m_e, uint64_t m_u);
    // Takes another island's row counts over the same dofs: the row arrays keep their
    // capacity, so counts up to the largest seen allocate nothing.
    void fit_rows(uint64_t m_e, uint64_t m_u);
};

// With ld the padded leading dimension: 4·(2·ld·n + 6n + m_e + m_u) + 10·m_u + 144·m_u +
// 8·(m_e + m_u) + 57·n + 16·ld·n (8·ld·n when L's rows and eliminated columns are not kept),
// saturating.
uint64_t workspace_byte_estimate(uint64_t n, uint64_t m_e, uint64_t m_u);

struct PrimalWorkspacePool {
    std::vector<std::unique_ptr<CachedPrimalWorkspace>> entries;
    uint64_t retained_bytes = 0;
    uint64_t use_counter = 0;

    // The workspace of n dofs fitted to m_e and m_u rows, created (after least-recently-used
    // eviction) when missing. Valid until the next lookup on this pool.
    CachedPrimalWorkspace& workspace(uint64_t n, uint64_t m_e, uint64_t m_u);
    // Pooled between solves with its workspaces intact.
    void reset() {}
};

// H_lower += c · Jᵀ J for a sparse row (ascending columns). Inline: the assembly takes it
// once per row, and a call would pass the row's two spans through memory.
inline void add_rank_one(algebra_sparse::DenseMatrix& h, algebra_sparse::CsVecView row, float c) {
    if (c == 0.0f) return;
    for (uint64_t i = 0; i < row.nnz(); ++i) {
        const float ci = c * row.values[i];
        const auto column = static_cast<Eigen::Index>(row.indices[i]);
        for (uint64_t j = i; j < row.nnz(); ++j)
            h(static_cast<Eigen::Index>(row.indices[j]), column) += ci * row.values[j];
    }
}
// H_lower += J_cᵀ · block · J_c over the contact's rows (normal first).
void add_dense_contact_block_hessian(algebra_sparse::DenseMatrix& h, const algebra_sparse::CsrMatrixView& jacobian,
                                     uint64_t normal_row, const ContactTangents& tangents, const ContactBlock& block,
                                     ContactHessianScratch& scratch);
// x = −H⁻¹ g for a padded H (padded_dense.hpp) from its lower triangle, reusing the cached
// factor while H is unchanged (said by the caller, or found equal to the copy kept at the last
// factorisation; H's storage is then swapped with that copy, so H must be reassembled before
// it is factored again). The largest |x_i|, or nullopt when H is not positive definite (H is
// then zeroed) or x is not finite.
std::optional<float> solve_cholesky(algebra_sparse::DenseMatrix& h, const algebra_sparse::DenseVector& g,
                                    algebra_sparse::DenseVector& x, CholeskyCache& cache, bool hessian_unchanged);

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
