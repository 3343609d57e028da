/*
 * Pins down the storage layout of CSR matrix sets and the results of views, row products and dense
 * copies against small hand-computed cases. Sets are filled through write_matrix, which runs the
 * begin_matrix, row_builder, end_matrix sequence once per matrix. Failure cases compare the text
 * that fatal_message returns with the library's out-of-bounds message.
 */
#include "algebra_sparse/csr.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace algebra_sparse::csr {
namespace {

using algebra_sparse::testing::fatal_message;
using ::testing::ElementsAre;

// Writes one island matrix as the island writers do.
void write_matrix(CsrMatrixSet& set, uint64_t columns,
                  const std::vector<std::vector<std::pair<uint64_t, float>>>& rows) {
    const CsrMatrixStart start = set.begin_matrix();
    for (const auto& row : rows) {
        // A new builder for each row, all given the same start, so the offsets count from this
        // matrix's first entry and not from the set's.
        auto builder = set.row_builder(start, 1e-10f);
        for (const auto& [column, value] : row) builder.push(column, value);
    }
    set.end_matrix(start, columns);
}

TEST(CsrMatrixSet, MatricesShareStorageWithOwnOffsets) {
    CsrMatrixSet set;
    write_matrix(set, 3, {{{0, 1.0f}, {2, 2.0f}}, {{1, 3.0f}}});
    write_matrix(set, 2, {});
    write_matrix(set, 4, {{{3, 4.0f}}, {{0, 5.0f}, {1, 6.0f}}});

    // Rows of 2 and 1 entries give 0, 2, 3; the matrix without rows gives a lone 0; rows of 1 and
    // 2 entries give 0, 1, 3.
    EXPECT_THAT(set.row_offsets, ElementsAre(0, 2, 3, 0, 0, 1, 3));
    ASSERT_EQ(set.size(), 3u);
    // The empty second matrix adds no entries, so the third starts at entry 3, right after the
    // first. Its single offset still counts, which moves the third's offsets from position 3 to 4.
    EXPECT_EQ(set.records[2].entry_start, 3u);
    EXPECT_EQ(set.records[2].entry_count, 3u);
    EXPECT_EQ(set.records[2].row_offset_start, 4u);
    EXPECT_EQ(set.records[2].row_offset_count, 3u);

    const CsrMatrixView last = set.view(2);
    EXPECT_EQ(last.nrows(), 2u);
    EXPECT_EQ(last.ncols, 4u);
    EXPECT_THAT(last.row(1).indices, ElementsAre(0, 1));
    EXPECT_THAT(last.row(1).values, ElementsAre(5.0f, 6.0f));
    EXPECT_EQ(set.view(1).nrows(), 0u);

    // A range keeps absolute records; positions are relative to its first matrix.
    const CsrMatrixSetView tail = set.view().range(1, 3);
    ASSERT_EQ(tail.size(), 2u);
    // This is the set's third matrix: inside the range its entries start at 3 − 3 = 0 and its
    // offsets at 4 − 3 = 1.
    EXPECT_THAT(tail.view(1).row(0).indices, ElementsAre(3));
    // Narrowing a range again changes the base: the third matrix is now the first record, so both
    // starts become 0.
    EXPECT_THAT(tail.range(1, 2).view(0).row(1).values, ElementsAre(5.0f, 6.0f));

    const CsrMatrixSet copy = set.clone();
    // The clone reserves exact sizes, so it must not carry over spare capacity from the growth of
    // the source.
    EXPECT_EQ(copy.values.capacity(), copy.values.size());
    EXPECT_THAT(copy.view(0).row(0).values, ElementsAre(1.0f, 2.0f));
}

TEST(CsrMatrix, ToDenseAndRowProduct) {
    CsrMatrix matrix(3);
    {
        auto row = matrix.row_builder(1e-10f);
        row.push(0, 1.0f);
        row.push(2, -2.0f);
    }
    {
        auto row = matrix.row_builder(1e-10f);
        row.push(1, 4.0f);
    }
    const DenseMatrix dense = to_dense(matrix.view());
    DenseMatrix expected(2, 3);
    expected << 1, 0, -2, 0, 4, 0;
    EXPECT_EQ(dense, expected);

    const float x[] = {1.0f, 2.0f, 3.0f};
    // Row 0 gives 1·1 − 2·3 = −5 and row 1 gives 4·2 = 8.
    EXPECT_FLOAT_EQ(matrix.view().row_dot(0, x), -5.0f);
    EXPECT_FLOAT_EQ(matrix.view().row_dot(1, x), 8.0f);
    EXPECT_EQ(fatal_message([&] { (void)matrix.view().row(2); }), "Matrix index out of bounds.");
    // Row 0 has an entry in column 2, which an x of two elements does not reach.
    EXPECT_EQ(fatal_message([&] { (void)matrix.view().row_dot(0, std::span<const float>(x, 2)); }),
              "Matrix index out of bounds.");
}

// for_each_row hands on what row(i) gives, row by row, and fails where offsets leave the arrays.
TEST(CsrMatrixSet, EachRowAsTheRowViewGivesIt) {
    CsrMatrixSet set;
    write_matrix(set, 3, {{{0, 1.0f}}});
    write_matrix(set, 4, {{{3, 4.0f}}, {{0, 5.0f}, {1, 6.0f}}, {{2, 7.0f}}});
    // The second matrix is taken because its entries begin at 1 in the shared arrays, so a walk
    // that forgot the rebasing would hand on the wrong pointers.
    const CsrMatrixView matrix = set.view(1);
    uint64_t visited = 0;
    matrix.for_each_row([&](uint64_t i, const uint64_t* columns, const float* values, uint64_t count) {
        const algebra_sparse::csv::CsVecView row = matrix.row(i);
        // Checks the order as well as the count: rows must arrive as 0, 1, 2.
        EXPECT_EQ(i, visited++);
        // Addresses are compared, not contents, so the callback has to receive the shared arrays
        // themselves and not a copy.
        EXPECT_EQ(columns, row.indices.data());
        EXPECT_EQ(values, row.values.data());
        EXPECT_EQ(count, row.nnz());
    });
    EXPECT_EQ(visited, 3u);

    // The second row would run from 2 back to 1. Both offsets lie within the four entries, so only
    // the order of the two can give it away.
    const uint64_t offsets[] = {0, 2, 1};
    CsrMatrixView inverted = matrix;
    inverted.row_offsets = offsets;
    EXPECT_EQ(fatal_message([&] { inverted.for_each_row([](uint64_t, const uint64_t*, const float*, uint64_t) {}); }),
              "Matrix index out of bounds.");
    // Ascending offsets, but the row claims five entries where the matrix has four.
    const uint64_t beyond[] = {0, 5};
    CsrMatrixView past_end = matrix;
    past_end.row_offsets = beyond;
    EXPECT_EQ(fatal_message([&] { past_end.for_each_row([](uint64_t, const uint64_t*, const float*, uint64_t) {}); }),
              "Matrix index out of bounds.");
}

// The column count is stored and not derived from entries, so it survives in a matrix without
// rows.
TEST(CsrMatrix, ToDenseWithoutRowsIsEmpty) {
    const CsrMatrix matrix(5);
    const DenseMatrix dense = to_dense(matrix.view());
    EXPECT_EQ(dense.rows(), 0);
    EXPECT_EQ(dense.cols(), 5);
}

}  // namespace
}  // namespace algebra_sparse::csr
