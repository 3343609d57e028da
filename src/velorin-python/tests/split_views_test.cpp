/*
 * Checks the views that hand each world its own part of a shared buffer, first alone and then
 * through parallel_zip. The view tests split by hand and compare values or addresses with the
 * backing array, which shows that the halves refer to it rather than to copies. The zip tests run
 * loops inline and split on the pool, and read the buffers afterwards. Refused arguments are
 * checked by the text that fatal_text returns.
 */
#include "velorin_py/internal/split_views.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "support/fatal_text.hpp"
#include "velorin_py/internal/parallel_zip.hpp"

namespace velorin_py::internal {
namespace {

using korvane_parallel::fork_join::ChunkPlan;
using korvane_parallel::traits::IndexRange;

// Inline loops (a single leaf) and loops split down to one world per leaf on the pool.
constexpr ChunkPlan kInline{.leaves_per_worker = 1, .inline_below = 1u << 30};
constexpr ChunkPlan kSplit{.leaves_per_worker = 1u << 20, .inline_below = 0};

using velorin_test::fatal_text;

// Copies the span into a vector because std::span has no operator==, which EXPECT_EQ needs.
std::vector<float> values(std::span<const float> span) { return {span.begin(), span.end()}; }

TEST(ChunkedSliceMut, RefusesPartialChunksAndSplitsAtWholeChunks) {
    std::vector<int64_t> buffer(6, 0);
    EXPECT_EQ(fatal_text([&] { ChunkedSliceMut<int64_t>(buffer, 0); }), "assertion failed: chunk_size > 0");
    // Six elements do not divide into chunks of 4, so the constructor refuses instead of leaving a
    // short last chunk.
    EXPECT_EQ(fatal_text([&] { ChunkedSliceMut<int64_t>(buffer, 4); }),
              "assertion failed: data.len().is_multiple_of(chunk_size)");
    // split_at counts chunks, not elements: of the three chunks, the left half takes elements 0
    // and 1 and the right half elements 2 to 5. So right[1][0] below is buffer[4].
    auto [left, right] = ChunkedSliceMut<int64_t>(buffer, 2).split_at(1);
    EXPECT_EQ(left.len(), 1u);
    EXPECT_EQ(right.len(), 2u);
    right[1][0] = 7;
    EXPECT_EQ(buffer[4], 7);
    EXPECT_EQ(fatal_text([&] { ChunkedSliceMut<int64_t>(buffer, 2).split_at(4); }), "mid > len");
}

TEST(SelectedRowsMut, WritesTheListedRowsOnlyAndSplitsAtARow) {
    std::vector<float> buffer(10, -1.0f);
    const std::vector<size_t> rows{1, 3};
    EXPECT_EQ(fatal_text([&] { SelectedRowsMut(buffer, 0, rows); }), "assertion failed: row_width > 0");
    EXPECT_EQ(fatal_text([&] { SelectedRowsMut(buffer, 3, rows); }),
              "assertion failed: data.len().is_multiple_of(row_width)");
    // The index passed to the body is the position in the list, not the row number: row 1
    // (elements 2 and 3) gets 0 and row 3 (elements 6 and 7) gets 1.
    parallel_zip(IndexRange{0, 2}, kInline, [](size_t i, std::span<float> row) { row[0] = row[1] = float(i); },
                 SelectedRowsMut(buffer, 2, rows));
    EXPECT_EQ(buffer, (std::vector<float>{-1, -1, 0, 0, -1, -1, 1, 1, -1, -1}));

    auto [left, right] = SelectedRowsMut(buffer, 2, rows).split_at(1);
    EXPECT_EQ(left.base(), 0u);
    // The right half begins at its first listed row, 3, so its ids must be taken relative to that
    // base: right[0] is then at element 3 * 2 = 6 of the buffer.
    EXPECT_EQ(right.base(), 3u);
    EXPECT_EQ(left[0].data(), buffer.data() + 2);
    EXPECT_EQ(right[0].data(), buffer.data() + 6);
    EXPECT_EQ(right[0].size(), 2u);
    // A split at the end of the list has no listed row to begin the right half at, and must still
    // give an empty view.
    auto [whole, none] = SelectedRowsMut(buffer, 2, rows).split_at(2);
    EXPECT_EQ(whole.len(), 2u);
    EXPECT_EQ(none.len(), 0u);
}

TEST(StridedViews, ReadInPlaceWithTheCallersStrides) {
    // A 4 x 5 array in C order: value 10 * row + column.
    std::vector<float> array(20);
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 5; ++c) array[r * 5 + c] = float(10 * r + c);
    // Column 2 of the array: elements 2, 7, 12 and 17, which hold 2, 12, 22 and 32.
    const StridedSlice column(array.data() + 2, 4, 5);
    auto [top, bottom] = StridedSlice(column).split_at(1);
    EXPECT_EQ(top.len(), 1u);
    EXPECT_EQ(bottom[0], 12.0f);
    EXPECT_EQ(bottom[2], 32.0f);
    auto [all, empty] = StridedSlice(column).split_at(4);
    EXPECT_EQ(all[3], 32.0f);
    EXPECT_EQ(empty.len(), 0u);
    // Splitting at the length, 4, is allowed as above; one past it is refused.
    EXPECT_EQ(fatal_text([&] { StridedSlice(column).split_at(5); }), "assertion failed: index <= self.len_of(axis)");

    // Columns 1 to 3 of each row; then the array read transposed (row stride 1, column stride 5).
    const StridedRows<3> rows(array.data() + 1, 4, 5, 1);
    // Row 2 starts at element 1 + 2 * 5 = 11, which holds 21.
    EXPECT_EQ(rows[2], (std::array<float, 3>{21, 22, 23}));
    auto [first, rest] = StridedRows<3>(rows).split_at(3);
    EXPECT_EQ(first.len(), 3u);
    EXPECT_EQ(rest[0], (std::array<float, 3>{31, 32, 33}));
    const StridedRows<4> transposed(array.data(), 5, 1, 5);
    // Row 4 of the transposed view starts at element 4 and steps by 5, reading elements 4, 9, 14
    // and 19.
    EXPECT_EQ(transposed[4], (std::array<float, 4>{4, 14, 24, 34}));
    EXPECT_EQ(fatal_text([&] { StridedRows<3>(rows).split_at(5); }), "assertion failed: index <= self.len_of(axis)");
}

// Three input chunks for four worlds: the zip refuses before any world runs.
TEST(ParallelZip, ViewsOfAnotherLengthRunNothing) {
    const std::vector<float> inputs(6, 1.0f);
    std::vector<float> outputs(8, 0.0f);
    int runs = 0;
    for (const ChunkPlan& plan : {kInline, kSplit}) {
        EXPECT_EQ(fatal_text([&] {
                      parallel_zip(IndexRange{0, 4}, plan, [&](size_t, std::span<const float>) { ++runs; },
                                   ChunkedSlice(inputs, 2));
                  }),
                  "ParallelZip: inconsistent length 4 != 3");
        // The outputs do make four chunks, so a matching first view must not hide the short second
        // one.
        EXPECT_EQ(fatal_text([&] {
                      parallel_zip(
                          IndexRange{0, 4}, plan, [&](size_t, std::span<float>, std::span<const float>) { ++runs; },
                          ChunkedSliceMut<float>(outputs, 2), ChunkedSlice(inputs, 2));
                  }),
                  "ParallelZip: inconsistent length 4 != 3");
    }
    EXPECT_EQ(runs, 0);
}

// Three views in lockstep, split down to single worlds on the pool: every world gets its own items.
TEST(ParallelZip, SplitsEveryViewAtTheSameWorld) {
    constexpr size_t kWorlds = 1000;
    std::vector<float> a(kWorlds * 2), b(kWorlds * 3);
    std::iota(a.begin(), a.end(), 0.0f);
    std::iota(b.begin(), b.end(), 0.0f);
    for (const ChunkPlan& plan : {kInline, kSplit}) {
        std::vector<float> out(kWorlds, -1.0f);
        parallel_zip(
            IndexRange{0, kWorlds}, plan,
            [](size_t k, std::span<float> o, std::span<const float> x, std::span<const float> y) {
                // Each world checks that its inputs are its own: world 10 must see x[0] = 20 and
                // y[2] = 32. A mismatch leaves -2 and a world that never ran leaves -1, so the two
                // failures can be told apart.
                o[0] = (x[0] == float(2 * k) && y[2] == float(3 * k + 2)) ? float(k) : -2.0f;
            },
            ChunkedSliceMut<float>(out, 1), ChunkedSlice(a, 2), ChunkedSlice(b, 3));
        for (size_t k = 0; k < kWorlds; ++k) ASSERT_EQ(out[k], float(k)) << k;
    }
}

// The selected fill: environment ids 2 and 5 of six worlds write rows 2 and 5, the rest untouched;
// no ids write nothing; many ids on the pool each get their own row.
TEST(ParallelZip, SelectedRowsWriteTheirRowsOnly) {
    std::vector<float> out(6 * 3, -1.0f);
    const std::vector<size_t> ids{2, 5};
    parallel_zip(
        IndexRange{0, ids.size()}, kInline,
        [&](size_t i, std::span<float> row) { std::fill(row.begin(), row.end(), float(ids[i])); },
        SelectedRowsMut(out, 3, ids));
    for (size_t r = 0; r < 6; ++r)
        EXPECT_EQ(values(std::span<const float>(out).subspan(r * 3, 3)),
                  std::vector<float>(3, r == 2 || r == 5 ? float(r) : -1.0f))
            << r;
    // With no ids the range is empty too, so the body, which would write 9, must not run.
    parallel_zip(IndexRange{0, 0}, kInline, [](size_t, std::span<float> row) { row[0] = 9; },
                 SelectedRowsMut(out, 3, {}));
    EXPECT_EQ(out[0], -1.0f);

    std::vector<float> many(3000, -1.0f);
    std::vector<size_t> every_third;
    // Gives 334 ids, 0 to 999, so list position i stands for row 3 * i and a mix-up of the two
    // shows in the values.
    for (size_t r = 0; r < 1000; r += 3) every_third.push_back(r);
    parallel_zip(
        IndexRange{0, every_third.size()}, kSplit,
        [&](size_t i, std::span<float> row) { row[0] = row[2] = float(every_third[i]); },
        SelectedRowsMut(many, 3, every_third));
    for (size_t r = 0; r < 1000; ++r) ASSERT_EQ(many[r * 3], r % 3 == 0 ? float(r) : -1.0f) << r;
}

}  // namespace
}  // namespace velorin_py::internal
