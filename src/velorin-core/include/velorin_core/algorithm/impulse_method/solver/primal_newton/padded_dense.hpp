#pragma once
// Dense kernels of the primal Newton solver on column-major n × n matrices whose columns are
// padded to whole vectors (leading dimension ld ≥ n). Up to kWholeColumnRows rows a kernel
// works on whole padded columns, so every loop has the same fixed length and no remainder:
// an island of a few dozen dofs costs a few vector operations per column and no mispredicted
// loop exits; a kernel takes only the lane groups that hold rows in use, and on a symmetric
// matrix only those from the diagonal down. Longer columns are walked below their diagonal only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/dense.hpp"
#include "algebra_sparse/diag.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton::padded_dense {

inline constexpr uint64_t kVectorFloats = 8;
// Whether add_rank_one's lanes beat the walk over a row's pairs: with four-float lanes they take
// about as many instructions over a column's groups.
#if defined(__AVX__)
inline constexpr bool kRankOneInLanes = true;
#else
inline constexpr bool kRankOneInLanes = false;
#endif
inline constexpr uint64_t kWholeColumnRows = 32;

// n rounded up to whole vectors.
inline uint64_t leading_dimension(uint64_t n) { return (n + kVectorFloats - 1) / kVectorFloats * kVectorFloats; }

// An n × n matrix (n = cols) stored with a leading dimension of leading_dimension(n) rows.
algebra_sparse::DenseMatrix padded_zero(uint64_t n);

// H = L D Lᵀ as factor_ldlt leaves it. L is unit lower triangular: `columns` holds its column
// j from the diagonal's lane group down (zeros on and above the diagonal, and in the padding
// rows); for whole columns, `rows` holds its row i up to the diagonal's lane group the same
// way, and `eliminated` each column as eliminated, before its scaling by 1 / D_j.
// inverse_pivots[j] = 1 / D_j (ld entries, zero past n): the solves multiply. For long
// columns, column_ends[j] bounds column j's entries (none at or past it): a banded H (a chain
// of bodies in contact) is factored and solved within its band, and `columns` holds L's
// column j only below the diagonal up to that end (the rest is left as it was).
struct LdltFactor {
    algebra_sparse::DenseMatrix columns;
    algebra_sparse::DenseMatrix rows;
    algebra_sparse::DenseMatrix eliminated;
    algebra_sparse::DenseVector inverse_pivots;
    std::vector<uint64_t> column_ends;
};

// Factors the lower triangle of H (ld = h.rows() ≥ n = h.cols(); nothing above the diagonal or
// in the padding rows is read) into `factor`, sized to H as needed; H is left as it is.
// false when a pivot is not strictly positive or not finite (NaN included); the factor is
// then partly written.
bool factor_ldlt(const algebra_sparse::DenseMatrix& h, LdltFactor& factor);

// x = −(L D Lᵀ)⁻¹ g with the factor of factor_ldlt (x may be g itself); the largest |x_i|,
// or nullopt when x is not finite.
std::optional<float> solve_ldlt(const LdltFactor& factor, const algebra_sparse::DenseVector& g,
                                algebra_sparse::DenseVector& x);

// Whether two padded matrices of one size hold the same values on and below the diagonal
// (NaN never equal); the rest of the storage is not compared.
bool same_lower_triangle(const algebra_sparse::DenseMatrix& a, const algebra_sparse::DenseMatrix& b);

// The lower triangle of `from` into `to` (of its size); the rest of `to` is left as it is.
void copy_lower_triangle(const algebra_sparse::DenseMatrix& from, algebra_sparse::DenseMatrix& to);

// The block-diagonal matrix into a padded one of its size (whose padding rows are zero).
void copy_blocks(const algebra_sparse::DiagonalBlockMatrixView& blocks, algebra_sparse::DenseMatrix& padded);

// out = A x for a padded A whose columns are complete (both triangles).
void multiply(const algebra_sparse::DenseMatrix& a, const algebra_sparse::DenseVector& x,
              algebra_sparse::DenseVector& out);

// The island's rows (equality rows first, then unilateral rows) as two dense copies, kept
// for islands whose columns take the whole-column kernels: by dof (J's column j over the
// rows, padded to whole vectors: `row_stride` floats) and by row (row r of J over the dofs,
// `dof_stride` = leading_dimension(n) floats). Products with J and Jᵀ are then lane
// operations with no per-row loop. Vectors, so a new row count reuses the storage.
struct DenseRows {
    std::vector<float> by_dof;
    std::vector<float> by_row;
    uint64_t rows = 0, dofs = 0, row_stride = 0, dof_stride = 0;
    bool active = false;
};

// Fills `dense` from an island's rows over n dofs, or leaves it inactive when n is beyond the
// whole-column kernels. Fatal when an entry's column is not below n.
void fill_dense_rows(const algebra_sparse::CsrMatrixView& equality, const algebra_sparse::CsrMatrixView& unilateral,
                     uint64_t n, DenseRows& dense);
// out[r] = J_r · x for every row; out holds row_stride floats (past the rows, some may be
// left unset).
void rows_times(const DenseRows& dense, const float* x, float* out);
// gradient −= Σ forces[k] · J_{first_row + k} (rows counted with the equality rows first).
void subtract_rows_transpose_times(const DenseRows& dense, uint64_t first_row, std::span<const float> forces,
                                   algebra_sparse::DenseVector& gradient);

// H_lower += c · Jᵀ J for one of the rows (index `row`, equality rows first) with its dense copy:
// each of the row's columns of H takes the scaled copy from its diagonal's lane group down, the
// same products added to the same entries as a walk over the row's pairs (the others get
// zeros). Fatal when the rows are not kept or do not span H.
void add_rank_one(const DenseRows& dense, uint64_t row, algebra_sparse::CsVecView entries, float c,
                  algebra_sparse::DenseMatrix& h);

// Lᵀ Y = Y in place for one mass block's factor l (unit L below the diagonal, weights on
// it; parents[i] is i's parent within the block, kNoParent at a root), Y holding dof i's
// values over the rows at y + i · row_stride; sums[r] += Σ_i Y_ir² l(i, i), summed from
// the last dof down as a single row's solve sums it. Only rows r < rows are needed (the
// others may be left unset).
void solve_tree_rows(const algebra_sparse::DenseMatrixView& l, const uint64_t* parents, uint64_t row_stride,
                     uint64_t rows, float* y, float* sums);

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton::padded_dense
