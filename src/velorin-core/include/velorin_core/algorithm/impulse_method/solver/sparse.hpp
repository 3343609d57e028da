#pragma once
// Sparse projected Gauss-Seidel family (PGS, PVSOR, PSOR) for large islands. Never
// forms J H⁻¹ Jᵀ: every row's impulse response w_i = H⁻¹ J_iᵀ is precomputed as a
// sparse vector, and the sweeps run in velocity form, updating the island velocity
// after each row (equality rows and unilateral rows in one sweep).

#include <cstdint>
#include <span>
#include <vector>

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/diag.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::solver::sparse {

inline constexpr const char* kNewtonInSparseBackend = "Newton must be dispatched before the sparse PGS backend";

// Impulse responses w_i = H⁻¹ J_iᵀ of all rows of one kind, stored like a CSR matrix;
// exact zeros are not stored.
struct ImpulseResponseCache {
    std::vector<uint64_t> row_offsets;
    std::vector<uint64_t> indices;
    std::vector<float> values;
    std::vector<float> scratch;  // accumulator of one mass-matrix block

    algebra_sparse::CsrMatrixView view(uint64_t ncols) const { return {indices, row_offsets, values, ncols}; }
    void reset() {
        row_offsets.clear();
        indices.clear();
        values.clear();
        scratch.clear();
    }
};

// Per-row diagonals of J H⁻¹ Jᵀ, their regularised forms and the unilateral velocity bias.
struct PrecomputeWScratch {
    std::vector<float> eq_diagonal;
    std::vector<float> eq_regularised;
    std::vector<float> uni_diagonal;
    std::vector<float> uni_regularised;
    std::vector<float> uni_velocity_bias;

    void reset() {
        eq_diagonal.clear();
        eq_regularised.clear();
        uni_diagonal.clear();
        uni_regularised.clear();
        uni_velocity_bias.clear();
    }
};

// Solves one island; writes the multipliers, velocity and acceleration.
common::IslandSolveResult solve_sparse(ImpulseDynamicSystem& system);

// Builds w_i for every row of `jacobian` from the inverse mass blocks, and writes
// d_i = J_i · w_i into `diagonal`.
velor_utils::mem::Guard<ImpulseResponseCache> build_impulse_response_cache(
    const algebra_sparse::DiagonalBlockMatrixView& inverse_mass, std::span<const uint64_t> row_to_block,
    const algebra_sparse::CsrMatrixView& jacobian, std::span<float> diagonal, velor_utils::mem::ObjectPools& pools);

// velocity += λ_i w_i for every row with a non-zero multiplier.
void warm_start_apply(const ImpulseResponseCache& cache, std::span<const float> multipliers, std::span<float> velocity);

}  // namespace velorin_core::algorithm::impulse_method::solver::sparse
