/*
 * Checks how constraint rows are stored in a compressed-row buffer: rows go in from several
 * Jacobian sources, and the tests read back the columns, values, row offsets and impulses. Entries
 * with a magnitude of at most 1e-4 are dropped, and a row left with no entries adds nothing to
 * these arrays. Each test calls reset with the column count before it pushes, which also clears
 * what earlier pushes left. The strided entry points are held against push, so the ways in must
 * agree on which entries survive.
 */
#include "velorin_core/pipeline/constraints/buffer.hpp"

#include <gtest/gtest.h>

#include "support/fatal_text.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"

namespace velorin_core::pipeline::constraints::buffer {
namespace {

using velorin_test::fatal_text;

using algorithm::impulse_method::solver::constraint::ForceParams;
using algorithm::impulse_method::solver::constraint::TangentFriction;
using algorithm::impulse_method::solver::constraint::UnilateralForceParams;

// The offsets array has one element more than there are rows, so an empty buffer still holds its
// leading 0.
template <class P>
void expect_unchanged(const GenericConstraintBuffer<P>& buffer, std::size_t rows, std::size_t entries) {
    EXPECT_EQ(buffer.num_rows(), rows);
    EXPECT_EQ(buffer.impulses.size(), rows);
    EXPECT_EQ(buffer.row_offsets.size(), rows + 1);
    EXPECT_EQ(buffer.values.size(), entries);
    EXPECT_EQ(buffer.col_indices.size(), entries);
}

TEST(ConstraintBuffer, NearZeroEntriesAreDroppedAndEmptyRowsNotPushed) {
    GenericConstraintBuffer<UnilateralForceParams> buffer;
    buffer.reset(6);
    // The source starts at column 1, so the survivors at positions 0, 2 and 4 land in columns 1, 3
    // and 5. The comparison is strict: 1e-4 itself goes, -1.00001e-4 stays.
    const float row[] = {0.5f, 1e-4f, -1.00001e-4f, 0.0f, -2.0f};
    const PushResult first = buffer.push(DenseRow{row, 1}, UnilateralForceParams{}, 0.25f);
    EXPECT_TRUE(first.pushed);
    EXPECT_EQ(first.constraint_index, 0u);
    EXPECT_EQ(buffer.col_indices, (std::vector<std::uint64_t>{1, 3, 5}));
    EXPECT_EQ(buffer.values, (std::vector<float>{0.5f, -1.00001e-4f, -2.0f}));
    EXPECT_EQ(buffer.row_offsets, (std::vector<std::uint64_t>{0, 3}));
    EXPECT_EQ(buffer.impulses, (std::vector<float>{0.25f}));

    // No value exceeds the threshold, so the row is refused. The returned index 1 is just the row
    // count, and the impulse 1.0 isn't stored either.
    const float small[] = {1e-4f, -1e-4f, 5e-5f};
    const PushResult second = buffer.push(ConsecutiveRun{2, small}, UnilateralForceParams{}, 1.0f);
    EXPECT_FALSE(second.pushed);
    EXPECT_EQ(second.constraint_index, 1u);
    expect_unchanged(buffer, 1, 3);

    buffer.reset(4);
    expect_unchanged(buffer, 0, 0);
    EXPECT_EQ(buffer.n_cols, 4u);
}

TEST(ConstraintBuffer, JacobianSourcesProduceTheirEntries) {
    GenericConstraintBuffer<ForceParams> buffer;
    buffer.reset(8);
    const DofCoefficient tendon[] = {{1, 0.5f}, {4, -1.0f}};
    EXPECT_TRUE(buffer.push2(SingleEntry{7, 1.0f}, ForceParams{}, 0.0f));
    EXPECT_TRUE(buffer.push2(DofEntries{tendon}, ForceParams{}, 0.0f));
    EXPECT_TRUE(buffer.push2(ScaledDofEntries{tendon, 2.0f}, ForceParams{}, 0.0f));
    // Scaling can push an entry under the threshold.
    EXPECT_TRUE(buffer.push2(ScaledDofEntries{tendon, 2e-4f}, ForceParams{}, 0.0f));
    // The last row keeps column 4 only: 0.5 * 2e-4 = 1e-4 is dropped, while -1 * 2e-4 stays.
    EXPECT_EQ(buffer.col_indices, (std::vector<std::uint64_t>{7, 1, 4, 1, 4, 4}));
    EXPECT_EQ(buffer.values, (std::vector<float>{1.0f, 0.5f, -1.0f, 1.0f, -2.0f, -2e-4f}));
    EXPECT_EQ(buffer.row_offsets, (std::vector<std::uint64_t>{0, 1, 3, 5, 6}));
    EXPECT_EQ(buffer.row(1).indices.size(), 2u);
}

// Rows of ascending columns and their values, whole or every third value of rows computed
// side by side (checked entry by entry, or taken as ascending), keep the entries push keeps
// and get the same results.
TEST(ConstraintBuffer, DirectEntriesKeepWhatPushKeeps) {
    const std::uint64_t columns[] = {0, 2, 3, 7};
    // Three rows side by side: row r's value k at 3 k + r; row 2 is all below the threshold.
    const float side_by_side[] = {0.5f, 1e-4f, 0.0f, -1e-4f, 2.0f, 5e-5f, 0.0f, -3.0f, -1e-4f, 1.5f, 2e-4f, 0.0f};
    // Row 0 keeps columns 0 and 7 (0.5, 1.5), row 1 keeps 2, 3 and 7 (2, -3, 2e-4), and row 2
    // keeps none.
    GenericConstraintBuffer<UnilateralForceParams> direct;
    GenericConstraintBuffer<UnilateralForceParams> ascending;
    GenericConstraintBuffer<UnilateralForceParams> pushed;
    direct.reset(8);
    ascending.reset(8);
    pushed.reset(8);
    for (std::size_t r = 0; r < 3; ++r) {
        std::vector<std::pair<std::uint64_t, float>> pairs;
        std::vector<float> row;
        for (std::size_t k = 0; k < 4; ++k) {
            pairs.emplace_back(columns[k], side_by_side[3 * k + r]);
            row.push_back(side_by_side[3 * k + r]);
        }
        const float impulse = 0.25f * static_cast<float>(r);
        const PushResult expected = pushed.push(ColumnValuePairs{pairs}, UnilateralForceParams{}, impulse);
        // Starting at side_by_side + r with stride 3 reads values r, r + 3, r + 6 and r + 9, the
        // same ones the inner loop gathered into pairs.
        const PushResult strided = direct.push_entries(columns, side_by_side + r, 3, UnilateralForceParams{}, impulse);
        EXPECT_EQ(strided.pushed, expected.pushed) << r;
        EXPECT_EQ(strided.constraint_index, expected.constraint_index) << r;
        const PushResult taken =
            ascending.push_ascending_entries(columns, side_by_side + r, 3, UnilateralForceParams{}, impulse);
        EXPECT_EQ(taken.pushed, expected.pushed) << r;
        EXPECT_EQ(taken.constraint_index, expected.constraint_index) << r;
        // The run of one row alone, on a buffer of its own.
        GenericConstraintBuffer<UnilateralForceParams> alone;
        alone.reset(8);
        EXPECT_EQ(alone.push_entries(columns, row, UnilateralForceParams{}, impulse).pushed, expected.pushed) << r;
        // From row r's offset to the end is the row just pushed. For r = 2 nothing was pushed and
        // offset 2 is already the end (0, 2, 5), so the slice is empty like the lone buffer.
        EXPECT_EQ(alone.col_indices, std::vector<std::uint64_t>(pushed.col_indices.begin() + pushed.row_offsets[r],
                                                                 pushed.col_indices.end()))
            << r;
    }
    for (const auto* buffer : {&direct, &ascending}) {
        EXPECT_EQ(buffer->col_indices, pushed.col_indices);
        EXPECT_EQ(buffer->values, pushed.values);
        EXPECT_EQ(buffer->row_offsets, pushed.row_offsets);
        EXPECT_EQ(buffer->impulses, pushed.impulses);
        EXPECT_EQ(buffer->num_rows(), 2u);
    }
}

// A friction row names its normal row by index, here row 0. In an empty buffer that row doesn't
// exist yet, so the push ends in the fatal message; once the normal row is in, the same friction
// row is accepted.
TEST(ConstraintBuffer, FrictionRowMustFollowItsNormalRow) {
    GenericConstraintBuffer<UnilateralForceParams> buffer;
    buffer.reset(2);
    UnilateralForceParams friction;
    friction.friction = TangentFriction{0, 0.8f};
    EXPECT_EQ(fatal_text([&] { buffer.push(SingleEntry{0, 1.0f}, friction, 0.0f); }), kFrictionAfterNormal);
    buffer.reset(2);
    EXPECT_TRUE(buffer.push(SingleEntry{0, 1.0f}, UnilateralForceParams{}, 0.0f).pushed);
    EXPECT_TRUE(buffer.push(SingleEntry{1, 1.0f}, friction, 0.0f).pushed);
}

}  // namespace
}  // namespace velorin_core::pipeline::constraints::buffer
