#pragma once
// Dense projected Gauss-Seidel family (PGS, PVSOR, PSOR) for small islands: dense
// J H⁻¹ Jᵀ, equality rows eliminated from the unilateral problem by a Schur
// complement, the unilateral rows swept as a bounded LCP, then the equality rows.
// Equality rows that depend on each other cannot be eliminated; they are swept
// together with the unilateral rows instead.

#include <cstdint>
#include <span>

#include <Eigen/Cholesky>

#include "algebra_sparse/dense.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dense {

inline constexpr const char* kNewtonInDenseBackend = "Newton must be dispatched before the dense PGS backend";

// Solves one island; writes the multipliers, velocity and acceleration.
common::IslandSolveResult solve_dense(ImpulseDynamicSystem& system);

// tol_i = tolerance / max_j |A_ij| (NaN entries ignored).
void compute_tol0(algebra_sparse::DenseMatrixView a, std::span<float> tol, float tolerance);

// A pivot of the equality block below this fraction of the largest one marks a row that
// depends on the others (within float32 rounding of their combination).
inline constexpr float kRelativePivotThreshold = 1e-4f;

// Pivoted LDLᵀ of a symmetric block; false when a pivot is not finite or falls below
// kRelativePivotThreshold of the largest (the block is rank-deficient or nearly so).
bool factorise_full_rank(algebra_sparse::DenseMatrixView a, Eigen::LDLT<algebra_sparse::DenseMatrix>& out);

}  // namespace velorin_core::algorithm::impulse_method::solver::dense
