/*
 * Multiplies a matrix of square diagonal blocks with a vector or a dense matrix, and maps each row
 * to its block. Blocks lie one after another in values, each column-major with size² elements, and
 * row_offsets gives the rows a block covers, which are its columns too. The vector overload of mul
 * allocates the result and leaves the work and the length checks to mul_bd_vec.
 */
#include "algebra_sparse/diag.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace algebra_sparse::diag {

using velor_utils::fatal;

namespace {
// {} = left, right.
constexpr const char* kLengthMismatch = "assertion `left == right` failed\n  left: {}\n right: {}";

void assert_equal_length(uint64_t left, uint64_t right) {
    if (left != right) fatal(fmt::format(kLengthMismatch, left, right));
}
}  // namespace

template struct BasicDiagonalBlockMatrixView<const float>;
template struct BasicDiagonalBlockMatrixView<float>;

// Offsets {0, 2, 2, 5} give 0, 0, 2, 2, 2: block 1 is empty and owns no row. Elements of out that
// no block covers keep their old values.
void compute_row_to_block(std::span<const uint64_t> row_offsets, std::span<uint64_t> out) {
    if (row_offsets.size() < 2) return;
    for (uint64_t b = 0; b + 1 < row_offsets.size(); ++b) {
        const uint64_t begin = row_offsets[b];
        const uint64_t end = row_offsets[b + 1];
        if (begin > end || end > out.size()) fatal(kMatrixIndexOutOfBounds);
        for (uint64_t r = begin; r < end; ++r) out[r] = b;
    }
}

void mul_bd_vec(const DiagonalBlockMatrixView& matrix, std::span<const float> x, std::span<float> y) {
    const uint64_t n = matrix.nrows();
    assert_equal_length(x.size(), n);
    assert_equal_length(y.size(), n);
    uint64_t value_start = 0;
    for (uint64_t b = 0; b < matrix.num_blocks(); ++b) {
        const uint64_t r0 = matrix.row_offsets[b];
        const uint64_t size = matrix.block_size(b);
        if (size == 0) continue;
        if (value_start + size * size > matrix.values.size()) fatal(kMatrixIndexOutOfBounds);
        const float* block = matrix.values.data() + value_start;
        float* out = y.data() + r0;
        // x and y must not overlap: the first column overwrites out while later elements of in are
        // still to be read.
        const float* in = x.data() + r0;
        // Column by column: contiguous multiply-add over each block column.
        for (uint64_t r = 0; r < size; ++r) out[r] = block[r] * in[0];
        // Adds to what column 0 assigned, so y needs no zeroing by the caller. With columns (1, 2)
        // and (3, 4) and in = (5, 6), out goes from (5, 10) to (23, 34).
        for (uint64_t j = 1; j < size; ++j) {
            const float* column = block + j * size;
            const float xj = in[j];
            for (uint64_t r = 0; r < size; ++r) out[r] += column[r] * xj;
        }
        // Block starts are not looked up but summed: sizes 2 and 3 occupy values 0 to 3 and 4 to
        // 12.
        value_start += size * size;
    }
}

DenseVector mul(const DiagonalBlockMatrixView& matrix, DenseVector x) {
    DenseVector y = DenseVector::Zero(static_cast<Eigen::Index>(matrix.nrows()));
    mul_bd_vec(matrix, std::span<const float>(x.data(), static_cast<size_t>(x.size())),
               std::span<float>(y.data(), static_cast<size_t>(y.size())));
    return y;
}

DenseMatrix mul(const DiagonalBlockMatrixView& matrix, const DenseMatrixView& x) {
    const uint64_t n = matrix.nrows();
    assert_equal_length(static_cast<uint64_t>(x.rows()), n);
    DenseMatrix y = DenseMatrix::Zero(x.rows(), x.cols());
    for (uint64_t b = 0; b < matrix.num_blocks(); ++b) {
        const uint64_t size = matrix.block_size(b);
        if (size == 0) continue;
        const auto r0 = static_cast<Eigen::Index>(matrix.row_offsets[b]);
        const auto rows = static_cast<Eigen::Index>(size);
        // y is fresh storage that x cannot share, so noalias may write the product straight into
        // it without a temporary.
        y.middleRows(r0, rows).noalias() = matrix.view_block(b) * x.middleRows(r0, rows);
    }
    return y;
}

}  // namespace algebra_sparse::diag
