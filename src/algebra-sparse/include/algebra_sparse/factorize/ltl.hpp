#pragma once
// In-place L^T L factorisation of a tree-structured symmetric positive definite
// block, H = Lᵀ L with L lower triangular of the same sparsity as H, visiting
// only each dof's ancestor chain (Featherstone, "Efficient factorization of the
// joint-space inertia matrix for branched kinematic trees", IJRR 2005).

#include <cstdint>
#include <span>
#include <string>

#include "algebra_sparse/dense.hpp"
#include "algebra_sparse/factorize/elimination_tree.hpp"
#include "velor_utils/result.hpp"

namespace algebra_sparse::factorize {

inline constexpr const char* kRhsSize = "RHS must have {} elements";
inline constexpr const char* kTargetRows = "Target must have {} rows";
inline constexpr const char* kTargetColumns = "Target must have {} columns";

struct FactorizationError {
    enum class Kind { NotPositiveDefinite, NotSquare, DimensionMismatch };

    Kind kind;
    // NotPositiveDefinite: row, col; NotSquare: nrows, ncols; DimensionMismatch: expected, found.
    uint64_t first;
    uint64_t second;

    static FactorizationError not_positive_definite(uint64_t index) {
        return {Kind::NotPositiveDefinite, index, index};
    }
    static FactorizationError not_square(uint64_t nrows, uint64_t ncols) { return {Kind::NotSquare, nrows, ncols}; }
    static FactorizationError dimension_mismatch(uint64_t expected, uint64_t found) {
        return {Kind::DimensionMismatch, expected, found};
    }

    // "NotPositiveDefinite { row: 1, col: 1 }"
    std::string debug() const;
    bool operator==(const FactorizationError&) const = default;
};

// The two triangular solves are latency-bound chains either way; the index
// ranges of a path only pay off over the parent walk from this many dofs on.
inline constexpr uint64_t kPathSolveMinimum = 28;

class LtlFactorization {
public:
    LtlFactorization(std::span<const uint64_t> parents, DenseMatrixViewMut factor)
        : parents_(parents),
          n_(parents.size()),
          factor_(factor),
          path_(n_ >= kPathSolveMinimum && EliminationTreeView{parents}.is_dense_path()) {}

    uint64_t size() const { return n_; }
    // L in the lower triangle, zeros above.
    const DenseMatrixViewMut& factor() const { return factor_; }

    // x ← H⁻¹ x.
    void solve_in_place(std::span<float> x) const;

    // target ← H⁻¹ (n × n). Overwrites the factor's upper triangle and diagonal with
    // L⁻ᵀ: the factorisation must not be used afterwards.
    void inverse_to(DenseMatrixViewMut target);

private:
    std::span<const uint64_t> parents_;
    uint64_t n_;
    DenseMatrixViewMut factor_;
    bool path_;  // parent[i] = i − 1 and at least kPathSolveMinimum dofs: the ancestor chains are index ranges
};

// Factorises `matrix` (n × n, holding H on the diagonal and along the ancestor
// chains of `parents`) in place.
velor_utils::Result<LtlFactorization, FactorizationError> ltl(DenseMatrixViewMut matrix,
                                                              std::span<const uint64_t> parents, uint64_t n);

}  // namespace algebra_sparse::factorize

namespace algebra_sparse {
using factorize::FactorizationError;
using factorize::ltl;
using factorize::LtlFactorization;
}  // namespace algebra_sparse
