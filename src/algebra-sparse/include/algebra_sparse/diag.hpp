#pragma once
// Block-diagonal square matrices made of dense column-major square blocks
// packed one after another (the island mass matrix: one block per mass group).

#include <cstdint>
#include <span>
#include <type_traits>

#include "algebra_sparse/dense.hpp"
#include "velor_utils/fatal.hpp"

namespace algebra_sparse::diag {

template <class Value>
struct BasicDiagonalBlockMatrixView {
    using MutableView = std::conditional_t<std::is_const_v<Value>, DenseMatrixView, DenseMatrixViewMut>;

    std::span<Value> values;                  // blocks, each column-major with stride = its size
    std::span<const uint64_t> row_offsets;    // blocks + 1, first 0
    std::span<const uint64_t> value_offsets;  // blocks + 1, running sums of squared sizes
    std::span<const uint64_t> row_to_block;   // block index of each row

    uint64_t nrows() const { return row_offsets.empty() ? 0 : row_offsets.back(); }
    uint64_t num_blocks() const { return row_offsets.empty() ? 0 : row_offsets.size() - 1; }
    uint64_t block_size(uint64_t b) const { return row_offsets[b + 1] - row_offsets[b]; }

    DenseMatrixView view_block(uint64_t b) const {
        const uint64_t start = checked_block_start(b);
        const uint64_t n = block_size(b);
        return dense_view(values.data() + start, n, n, n);
    }
    // A member template, so that instantiating the read-only view leaves it out
    // (clang 14 instantiates constrained members with the class).
    template <class V = Value>
    requires(!std::is_const_v<V>) MutableView view_block_mut(uint64_t b) const {
        const uint64_t start = checked_block_start(b);
        const uint64_t n = block_size(b);
        return dense_view_mut(values.data() + start, n, n, n);
    }

    operator BasicDiagonalBlockMatrixView<const float>() const requires(!std::is_const_v<Value>) {
        return {values, row_offsets, value_offsets, row_to_block};
    }

private:
    // Inline: the solvers view a block for every damping force and factor step.
    uint64_t checked_block_start(uint64_t b) const {
        if (b + 1 >= row_offsets.size() || b + 1 >= value_offsets.size()) velor_utils::fatal(kMatrixIndexOutOfBounds);
        const uint64_t n = row_offsets[b + 1] - row_offsets[b];
        const uint64_t start = value_offsets[b];
        if (start + n * n > values.size()) velor_utils::fatal(kMatrixIndexOutOfBounds);
        return start;
    }
};

using DiagonalBlockMatrixView = BasicDiagonalBlockMatrixView<const float>;
using DiagonalBlockMatrixViewMut = BasicDiagonalBlockMatrixView<float>;

// out[offsets[b] .. offsets[b+1]) = b for every block b.
void compute_row_to_block(std::span<const uint64_t> row_offsets, std::span<uint64_t> out);

// y = D x, block by block; x and y have N entries.
void mul_bd_vec(const DiagonalBlockMatrixView& matrix, std::span<const float> x, std::span<float> y);

// D x into a new vector; x is consumed.
DenseVector mul(const DiagonalBlockMatrixView& matrix, DenseVector x);

// D X for a dense N × k matrix X of any column stride, into a new N × k matrix.
DenseMatrix mul(const DiagonalBlockMatrixView& matrix, const DenseMatrixView& x);

}  // namespace algebra_sparse::diag

namespace algebra_sparse {
using diag::compute_row_to_block;
using diag::DiagonalBlockMatrixView;
using diag::DiagonalBlockMatrixViewMut;
using diag::mul;
using diag::mul_bd_vec;
}  // namespace algebra_sparse
