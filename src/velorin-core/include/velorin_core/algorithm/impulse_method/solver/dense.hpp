#pragma once
// Dense projected Gauss-Seidel family (PGS, PVSOR, PSOR) for small islands: dense
// J H⁻¹ Jᵀ, equality rows eliminated from the unilateral problem by a Schur
// complement, the unilateral rows swept as a bounded LCP, then the equality rows
// solved through the Cholesky factor of their block (swept where it has none).
// Equality rows that depend on each other cannot be eliminated; they are swept
// together with the unilateral rows instead.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Cholesky>

#include "algebra_sparse/dense.hpp"
#include "lin_eq_solver/problem.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"
#include "velorin_core/algorithm/impulse_method/solver/left_out_rows.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dense {

inline constexpr const char* kNewtonInDenseBackend = "Newton must be dispatched before the dense PGS backend";

// Solves one island; writes the multipliers, velocity and acceleration.
common::IslandSolveResult solve_dense(ImpulseDynamicSystem& system);

// solve_dense in phases, so that the unilateral rows' sweeps of several islands can run side
// by side: prepare_dense does all before those sweeps, the sweeps (sweep_unilateral, or the
// caller's own) leave their result in `result.unilateral`, and finish_dense does the rest.
// What the phases hand on to each other, kept in place from prepare_dense to finish_dense.
struct DenseSolve {
    std::optional<std::chrono::steady_clock::time_point> start;
    common::IslandSolveResult result;
    // The island is done before any sweep: no rows, or a mass matrix that cannot be solved.
    bool done = false;
    bool swept_together = false;  // the equality rows swept with the unilateral ones
    std::optional<velor_utils::mem::Guard<velor_utils::mem::ScratchVector<float>>> block;
    std::span<float> free_velocity;
    std::span<float> v;
    std::span<float> lane_rows;  // the mass factor's, for the final velocity's solve
    std::optional<ScreenedUnilateralRows> screened;
    // The regularised equality block (m_e × m_e, column-major) and its constant term, in the
    // pooled block.
    std::span<float> a_ee;
    std::span<float> b_e;
    algebra_sparse::DenseMatrix a_ue;
    algebra_sparse::DenseMatrix a_uu;
    // The unilateral rows' problem waiting for its sweeps, and the rows left out before them.
    std::optional<lin_eq_solver::MixedDLCP> unilateral;
    uint64_t left_out = 0;
};

// True when the unilateral rows' problem waits for its sweeps.
bool prepare_dense(ImpulseDynamicSystem& system, DenseSolve& solve);
// The waiting problem swept by the island's solver type.
void sweep_unilateral(const ImpulseDynamicSystem& system, DenseSolve& solve);
common::IslandSolveResult finish_dense(ImpulseDynamicSystem& system, DenseSolve& solve);

// tol_i = tolerance / max_j |A_ij| (NaN entries ignored).
void compute_tol0(algebra_sparse::DenseMatrixView a, std::span<float> tol, float tolerance);

// A pivot of the equality block below this fraction of the largest one marks a row that
// depends on the others (within float32 rounding of their combination).
inline constexpr float kRelativePivotThreshold = 1e-4f;

// Pivoted LDLᵀ of a symmetric block; false when a pivot is not finite or falls below
// kRelativePivotThreshold of the largest (the block is rank-deficient or nearly so).
bool factorise_full_rank(algebra_sparse::DenseMatrixView a, Eigen::LDLT<algebra_sparse::DenseMatrix>& out);

}  // namespace velorin_core::algorithm::impulse_method::solver::dense
