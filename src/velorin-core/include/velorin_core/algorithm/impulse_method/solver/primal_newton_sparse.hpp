#pragma once
// Sparse back end of the primal Newton solver: the same cost, iteration and stopping
// tests as the dense back end, with the Hessian kept in a sparse pattern and the
// Newton systems solved by a sparse Cholesky factorisation under a minimum-degree
// order. Called by the primal Newton set-up with the prepared constraint model.

#include <cstdint>
#include <span>
#include <vector>

#include "algebra_sparse/csv.hpp"
#include "algebra_sparse/diag.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/constraint_model.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse/workspace.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {

struct SparseSolveOutcome {
    std::vector<float> velocity;
    uint64_t num_iter = 0;  // accepted steps
    float residual = 0.0f;
    bool converged = false;
};

// Stores M̃ (damping folded in, before it is inverted) in the workspace of (n, m_e, m_u).
void prepare_effective_mass(SparseWorkspacePool& pool, uint64_t n, uint64_t m_e, uint64_t m_u,
                            const algebra_sparse::DiagonalBlockMatrixView& effective_mass);

// Minimises the primal cost from v_free; writes the row impulses to eq_lambda and lambda.
SparseSolveOutcome solve_primal_system_sparse(std::span<const float> v_free,
                                              const constraint::EqualityConstraintsView& equality,
                                              const constraint::UnilateralConstraintsView& unilateral,
                                              const primal_newton::ConstraintModel& model, uint64_t max_iterations,
                                              SparseWorkspacePool& pool, std::span<float> eq_lambda,
                                              std::span<float> lambda, float tolerance);

// out = M̃ x, block by block.
void multiply_effective_mass(const algebra_sparse::DiagonalBlockMatrixView& effective_mass, std::span<const float> x,
                             std::span<float> out);

// Hessian += c · Jᵀ J on the row's slots (nothing when c = 0).
void add_sparse_rank_one(const SparsePattern& pattern, std::span<float> hessian, const algebra_sparse::CsVecView& row,
                         float c);

// Total cost at v; fills the gradient, the row forces and the Hessian values.
float evaluate_sparse_full(const algebra_sparse::DiagonalBlockMatrixView& effective_mass, std::span<const float> v_free,
                           std::span<const float> v, const constraint::EqualityConstraintsView& equality,
                           const constraint::UnilateralConstraintsView& unilateral,
                           const primal_newton::ConstraintModel& model, SparseWorkspace& workspace);

// Solves H x = d in place in the workspace's direction (−g on entry); false on a
// non-positive or non-finite pivot or a non-finite solution.
bool solve_sparse_cholesky(SparseWorkspace& workspace);

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
