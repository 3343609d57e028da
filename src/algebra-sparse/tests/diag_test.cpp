/*
 * Checks block-diagonal matrices kept as one flat value array with offset arrays: the row-to-block
 * table, products, block access and the stops on sizes that do not fit. BlockMatrix owns the
 * arrays, keeps them consistent as blocks are added and hands out views on them. Its dense
 * expansion is the reference that the block products are compared with.
 */
#include "algebra_sparse/diag.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "test_support.hpp"

namespace algebra_sparse::diag {
namespace {

using algebra_sparse::testing::fatal_message;
using ::testing::ElementsAre;

struct BlockMatrix {
    std::vector<float> values;
    std::vector<uint64_t> row_offsets{0};
    // Block b takes the values from offset b to b + 1. Sizes 3, 1, 0 and 4 give row offsets 0, 3,
    // 4, 4, 8 and value offsets 0, 9, 10, 10, 26.
    std::vector<uint64_t> value_offsets{0};
    std::vector<uint64_t> row_to_block;

    // The block must be square: the row count alone sets both offsets, while all values of the
    // block are copied.
    void add_block(const DenseMatrix& block) {
        const auto n = static_cast<uint64_t>(block.rows());
        values.insert(values.end(), block.data(), block.data() + block.size());
        row_offsets.push_back(row_offsets.back() + n);
        value_offsets.push_back(value_offsets.back() + n * n);
        // The table needs one element per row before it is filled, and it is then computed again
        // for all blocks.
        row_to_block.resize(row_offsets.back());
        compute_row_to_block(row_offsets, row_to_block);
    }
    DiagonalBlockMatrixView view() const { return {values, row_offsets, value_offsets, row_to_block}; }
    DenseMatrix to_dense() const {
        const auto n = static_cast<Eigen::Index>(view().nrows());
        // Starts from zero because only the diagonal blocks are written below.
        DenseMatrix dense = DenseMatrix::Zero(n, n);
        for (uint64_t b = 0; b < view().num_blocks(); ++b) {
            const auto r0 = static_cast<Eigen::Index>(row_offsets[b]);
            const auto size = static_cast<Eigen::Index>(view().block_size(b));
            dense.block(r0, r0, size, size) = view().view_block(b);
        }
        return dense;
    }
};

TEST(DiagonalBlockMatrix, RowToBlock) {
    // The filler 9 would show up in any row that was not written.
    std::vector<uint64_t> out(5, 9);
    compute_row_to_block(std::vector<uint64_t>{0, 2, 5}, out);
    EXPECT_THAT(out, ElementsAre(0, 0, 1, 1, 1));
    std::vector<uint64_t> untouched{7};
    // A single offset describes no block, so nothing is written even though the output has an
    // element.
    compute_row_to_block(std::vector<uint64_t>{0}, untouched);
    EXPECT_THAT(untouched, ElementsAre(7));
}

TEST(DiagonalBlockMatrix, ProductsMatchDenseMatrix) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    BlockMatrix matrix;
    // The empty block repeats a row offset, which the products and the row lookup must step over;
    // the rows add up to 8.
    for (const int size : {3, 1, 0, 4}) {
        DenseMatrix block(size, size);
        for (Eigen::Index i = 0; i < block.size(); ++i) block.data()[i] = uniform(rng);
        matrix.add_block(block);
    }
    const DenseMatrix dense = matrix.to_dense();
    DenseVector x(8);
    for (Eigen::Index i = 0; i < x.size(); ++i) x[i] = uniform(rng);

    const DenseVector y = mul(matrix.view(), x);
    EXPECT_LT((y - dense * x).cwiseAbs().maxCoeff(), 1e-5f);

    // A column-strided input of two columns.
    DenseMatrix wide(8, 5);
    for (Eigen::Index i = 0; i < wide.size(); ++i) wide.data()[i] = uniform(rng);
    // Starting 8 floats in and stepping 16 per column selects columns 1 and 3 of the 8-row matrix.
    const DenseMatrixView strided = dense_view(wide.data() + 8, 8, 2, 16);
    const DenseMatrix product = mul(matrix.view(), strided);
    EXPECT_LT((product - dense * DenseMatrix(strided)).cwiseAbs().maxCoeff(), 1e-5f);
}

TEST(DiagonalBlockMatrix, EmptyAndScalarBlocks) {
    // A default view lacks even the leading 0 offset and still has to count as zero rows.
    const DiagonalBlockMatrixView empty{};
    EXPECT_EQ(empty.nrows(), 0u);
    EXPECT_EQ(mul(empty, DenseVector()).size(), 0);

    BlockMatrix scalar;
    scalar.add_block(DenseMatrix::Constant(1, 1, 4.0f));
    EXPECT_FLOAT_EQ(mul(scalar.view(), DenseVector::Constant(1, 0.5f))[0], 2.0f);
}

TEST(DiagonalBlockMatrix, BrokenInvariantsStop) {
    BlockMatrix matrix;
    matrix.add_block(DenseMatrix::Identity(2, 2));
    std::vector<float> y(3);
    // Both vectors have 3 elements against 2 matrix rows, and the message shows the 3 on the left.
    EXPECT_EQ(fatal_message([&] { mul_bd_vec(matrix.view(), std::vector<float>(3), y); }),
              "assertion `left == right` failed\n  left: 3\n right: 2");
    EXPECT_EQ(fatal_message([&] { (void)matrix.view().view_block(1); }), "Matrix index out of bounds.");
    // Block 0 needs 4 values and now finds 3, which gives the same stop as a block number past the
    // end.
    matrix.values.pop_back();
    EXPECT_EQ(fatal_message([&] { (void)matrix.view().view_block(0); }), "Matrix index out of bounds.");
}

TEST(DiagonalBlockMatrix, MutableViewWritesBlocks) {
    BlockMatrix matrix;
    matrix.add_block(DenseMatrix::Identity(2, 2));
    matrix.add_block(DenseMatrix::Identity(1, 1));
    const DiagonalBlockMatrixViewMut view{matrix.values, matrix.row_offsets, matrix.value_offsets, matrix.row_to_block};
    // Block 1 starts at value 4, so its only element is the last value. Blocks are stored by
    // column, so element (1, 0) of block 0 is value 1.
    view.view_block_mut(1)(0, 0) = 3.0f;
    view.view_block_mut(0)(1, 0) = 2.0f;
    EXPECT_THAT(matrix.values, ElementsAre(1.0f, 2.0f, 0.0f, 1.0f, 3.0f));
}

}  // namespace
}  // namespace algebra_sparse::diag
