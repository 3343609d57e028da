#pragma once
// Dense projected Gauss-Seidel family (PGS, PVSOR, PSOR) for small islands: dense
// J H⁻¹ Jᵀ, equality rows eliminated from the unilateral problem by a Schur
// complement, the unilateral rows swept as a bounded LCP, then the equality rows.

#include <cstdint>
#include <span>

#include "algebra_sparse/dense.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dense {

inline constexpr const char* kNewtonInDenseBackend = "Newton must be dispatched before the dense PGS backend";

// Solves one island; writes the multipliers, velocity and acceleration.
common::IslandSolveResult solve_dense(ImpulseDynamicSystem& system);

// tol_i = tolerance / max_j |A_ij| (NaN entries ignored).
void compute_tol0(algebra_sparse::DenseMatrixView a, std::span<float> tol, float tolerance);

// Explicit inverse of a small dense matrix (closed form up to order 4, LU with partial
// pivoting above); false when the matrix is singular or the inverse is not finite.
bool try_inverse(algebra_sparse::DenseMatrixView a, algebra_sparse::DenseMatrixViewMut out);

}  // namespace velorin_core::algorithm::impulse_method::solver::dense
