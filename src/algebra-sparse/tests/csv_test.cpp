/*
 * Checks three things: building sparse rows into shared arrays, building sets of sparse vectors
 * that each carry a dimension, and dot products of a sparse row with dense vectors. A row is
 * closed when its builder goes out of scope, so builders live in nested blocks and the storage is
 * inspected after the closing brace. Broken preconditions are observed through fatal_message,
 * which turns the raised stop into its text.
 */
#include "algebra_sparse/csv.hpp"

#include <bit>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace algebra_sparse::csv {
namespace {

using ::testing::ElementsAre;

struct Store {
    std::vector<uint64_t> indices;
    // Starts with 0, so stored row i spans offsets i to i + 1, and n stored rows leave n + 1
    // offsets.
    std::vector<uint64_t> row_offsets{0};
    std::vector<float> values;
};

using algebra_sparse::testing::fatal_message;

TEST(CsVecBuilder, AppendsRowEndOffsetRelativeToBase) {
    Store store;
    store.values = {9.0f, 9.0f};  // entries of an earlier matrix in the same storage
    store.indices = {0, 1};
    {
        // The base 2 is the number of entries already stored. After the two pushes the arrays hold
        // 4 entries and the row end is 4 - 2 = 2; the next row ends at 5 - 2 = 3. Both rows must
        // be given the same base, or their offsets would not fit together.
        CsVecBuilder row(store.indices, store.row_offsets, store.values, 2, 1e-10f);
        row.push(1, 0.5f);
        row.push(4, -2.0f);
        EXPECT_EQ(row.count(), 2u);
    }
    {
        CsVecBuilder row(store.indices, store.row_offsets, store.values, 2, 1e-10f);
        row.push(0, 3.0f);
    }
    EXPECT_THAT(store.row_offsets, ElementsAre(0, 2, 3));
    EXPECT_THAT(store.indices, ElementsAre(0, 1, 1, 4, 0));
    EXPECT_THAT(store.values, ElementsAre(9.0f, 9.0f, 0.5f, -2.0f, 3.0f));
}

TEST(CsVecBuilder, EmptyRowAddsNothing) {
    Store store;
    { CsVecBuilder row(store.indices, store.row_offsets, store.values, 0, 1e-4f); }
    // A row without entries leaves no offset behind, so the offsets count the stored rows and not
    // the builders opened.
    EXPECT_THAT(store.row_offsets, ElementsAre(0));
    EXPECT_TRUE(store.indices.empty());
}

TEST(CsVecBuilder, DropsEntriesAtOrBelowThreshold) {
    Store store;
    uint64_t appended = 0;
    {
        CsVecBuilder row(store.indices, store.row_offsets, store.values, 0, 1e-4f);
        // The threshold is compared with the magnitude, and a value equal to it is dropped. Only
        // positions 1 and 4 survive, and with the first index 10 they are stored as 11 and 14.
        const float dense[] = {1e-4f, 0.5f, -1e-4f, 0.0f, -2e-4f, 1e-5f};
        appended = row.push_dense(10, dense);
        // A dropped entry does not use up its index, so the next call may offer index 20 again.
        EXPECT_FALSE(row.push_or_drop(20, -1e-4f));
        EXPECT_TRUE(row.push_or_drop(20, -1.5e-4f));
    }
    // Counts only what push_dense kept; the third stored entry comes from push_or_drop.
    EXPECT_EQ(appended, 2u);
    EXPECT_THAT(store.indices, ElementsAre(11, 14, 20));
    EXPECT_THAT(store.values, ElementsAre(0.5f, -2e-4f, -1.5e-4f));
    EXPECT_THAT(store.row_offsets, ElementsAre(0, 3));
}

TEST(CsVecBuilder, DenseSliceAllBelowThresholdAddsNoRow) {
    Store store;
    {
        // A slice with nothing above the threshold must end like a builder that was never pushed
        // to.
        CsVecBuilder row(store.indices, store.row_offsets, store.values, 0, 1e-4f);
        const float dense[] = {1e-4f, -1e-4f, 0.0f, 5e-5f};
        EXPECT_EQ(row.push_dense(0, dense), 0u);
    }
    EXPECT_THAT(store.row_offsets, ElementsAre(0));
    EXPECT_TRUE(store.values.empty());
}

TEST(CsVecBuilder, BrokenInvariantsStop) {
    Store store;
    // Exactly the threshold counts as zero.
    EXPECT_EQ(fatal_message([&] {
                  CsVecBuilder row(store.indices, store.row_offsets, store.values, 0, 0.5f);
                  // push stops on a value that push_or_drop would leave out and report as false.
                  row.push(0, 0.5f);
              }),
              "Cannot push zero value to Sparse Vec");
    EXPECT_EQ(fatal_message([&] {
                  CsVecBuilder row(store.indices, store.row_offsets, store.values, 0, 1e-10f);
                  row.push(3, 1.0f);
                  // Ascending means strictly ascending, so a repeated index stops too. The first
                  // entry at 3 stays stored, which gives the row end 1 checked below; the builder
                  // of the earlier lambda stored nothing and added no offset.
                  row.push(3, 1.0f);
              }),
              "sparse element indices must be in ascending order");
    // The row that was cut short by the stop is still closed.
    EXPECT_THAT(store.row_offsets, ElementsAre(0, 1));
}

TEST(CsVecBuilder, FirstEntryOfRowMayBeBelowPreviousRowsLastIndex) {
    Store store;
    {
        CsVecBuilder row(store.indices, store.row_offsets, store.values, 0, 1e-10f);
        row.push(5, 1.0f);
    }
    {
        CsVecBuilder row(store.indices, store.row_offsets, store.values, 0, 1e-10f);
        // The order is checked within one row only: 2 may follow the stored 5 because a new
        // builder was opened in between.
        row.push(2, 1.0f);
    }
    EXPECT_THAT(store.indices, ElementsAre(5, 2));
}

TEST(CsVecSet, BuildsVectorsWithDimensions) {
    CsVecSet set;
    {
        auto v = set.builder(4, 1e-4f);
        v.push(1, 2.0f);
        v.push(3, -1.0f);
    }
    { auto empty = set.builder(7, 1e-4f); }
    {
        auto v = set.builder(2, 1e-4f);
        v.push(0, 5.0f);
    }
    ASSERT_EQ(set.size(), 2u);
    // The dimension 7 of the empty builder is absent, so vector 1 is the one built third, with
    // dimension 2.
    EXPECT_THAT(set.dims, ElementsAre(4, 2));
    EXPECT_THAT(set.vector(0).indices, ElementsAre(1, 3));
    EXPECT_THAT(set.vector(1).values, ElementsAre(5.0f));
    // The range is half open and renumbers from 0: vector 0 of the tail is vector 1 of the set.
    const CsVecSetView tail = set.view().range(1, 2);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_THAT(tail.vector(0).indices, ElementsAre(0));
    EXPECT_EQ(tail.dim(0), 2u);
}

TEST(CsVecSet, BrokenInvariantsStop) {
    CsVecSet set;
    struct Case {
        uint64_t first_index;
        uint64_t second_index;
        float second_value;
        const char* message;
    };
    const Case cases[] = {
        {0, 1, 1e-4f, "Cannot push zero value to sparse vector"},
        {2, 1, 1.0f, "Sparse vector indices must be in ascending order, got 1 after 2"},
        {2, 3, 1.0f, "Index 3 out of bounds for vector with dim 3"},
    };
    // In each case the first push is valid for dimension 3 and the second one stops: by a value
    // equal to the threshold, by a falling index, or by an index equal to the dimension. The set
    // is shared by the cases, so its final size is read from the set in the range message below.
    for (const Case& c : cases) {
        EXPECT_EQ(fatal_message([&] {
                      auto v = set.builder(3, 1e-4f);
                      v.push(c.first_index, 1.0f);
                      v.push(c.second_index, c.second_value);
                  }),
                  c.message);
    }
    EXPECT_EQ(fatal_message([&] { (void)set.view().range(2, 1); }), "range start 2 must be <= range end 1");
    EXPECT_EQ(fatal_message([&] { (void)set.view().range(0, 9); }),
              "range end 9 exceeds vector count " + std::to_string(set.size()));
}

TEST(CsVec, DotChecksIndices) {
    const uint64_t indices[] = {0, 2};
    const float values[] = {2.0f, 3.0f};
    const CsVecView row{indices, values};
    const float x[] = {1.0f, 10.0f, -1.0f};
    // Only stored positions contribute: 2 * 1 + 3 * -1 = -1, and the 10 at position 1 is skipped.
    EXPECT_FLOAT_EQ(dot(row, x), -1.0f);
    EXPECT_EQ(fatal_message([&] { (void)dot(row, std::span<const float>(x, 2)); }), "Matrix index out of bounds.");
}

// The pair takes each product and sum in dot's order, so its sums are dot's to the bit.
TEST(CsVec, DotPairEqualsTwoDots) {
    const uint64_t indices[] = {0, 1, 3, 4, 7};
    const float values[] = {0.1f, -3.7f, 1e-3f, 2.5e4f, -0.3f};
    const float x[] = {1.3f, -2.2f, 9.0f, 1e5f, 0.7f, 0.0f, 4.0f, -1e-4f};
    const float y[] = {-7.0f, 0.25f, 1.0f, 3.3f, -1e-6f, 2.0f, 8.0f, 6.1f};
    // Growing prefixes cover the empty row as well as odd and even entry counts.
    for (uint64_t nnz = 0; nnz <= 5; ++nnz) {
        const CsVecView row{std::span<const uint64_t>(indices, nnz), std::span<const float>(values, nnz)};
        const DotPair pair = dot_pair(row, x, y);
        // Comparing the bits allows no tolerance and tells 0.0 from -0.0, which a float comparison
        // would not.
        EXPECT_EQ(std::bit_cast<uint32_t>(pair.x), std::bit_cast<uint32_t>(dot(row, x))) << nnz;
        EXPECT_EQ(std::bit_cast<uint32_t>(pair.y), std::bit_cast<uint32_t>(dot(row, y))) << nnz;
    }
    const CsVecView row{indices, values};
    // Here x is long enough and only y lacks index 7, so the second dense vector has to be checked
    // on its own.
    EXPECT_EQ(fatal_message([&] { (void)dot_pair(row, x, std::span<const float>(y, 7)); }),
              "Matrix index out of bounds.");
}

}  // namespace
}  // namespace algebra_sparse::csv
