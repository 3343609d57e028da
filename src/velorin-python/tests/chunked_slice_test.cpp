/*
 * Checks how a flat float span is cut into equal rows, which lengths and chunk sizes are refused,
 * and that a zip of unequal lengths stops with a message.
 */
#include "velorin_py/internal/chunked_slice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fatal_text.hpp"

namespace velorin_py::internal {
namespace {

using velorin_test::fatal_text;

TEST(ChunkedSlice, CutsWholeRowsAndRefusesTheRest) {
    const std::vector<float> values{1, 2, 3, 4, 5, 6};
    const ChunkedSlice rows(values, 2);
    ASSERT_EQ(rows.size(), 3u);
    // Row 1 of width 2 starts at offset 2, so it holds the third and fourth values.
    EXPECT_EQ(std::vector<float>(rows[1].begin(), rows[1].end()), (std::vector<float>{3, 4}));
    // Empty data divides evenly by any positive chunk size and gives no rows.
    EXPECT_EQ(ChunkedSlice(std::span<const float>(), 3).size(), 0u);
    EXPECT_EQ(fatal_text([&] { ChunkedSlice(values, 4); }), " data length 6 is not divisible by chunk size 4");
    // Zero has its own assertion, separate from the divisibility message.
    EXPECT_EQ(fatal_text([&] { ChunkedSlice(values, 0); }), "assertion failed: chunk_size > 0");
}

// Three rows for four worlds: refused before a loop would start.
TEST(ChunkedSlice, ZipOfAnotherLengthIsRefused) {
    const std::vector<float> values(6, 1.0f);
    const ChunkedSlice rows(values, 2);
    EXPECT_EQ(fatal_text([&] { check_zip_length(4, rows.size()); }), "ParallelZip: inconsistent length 4 != 3");
    EXPECT_EQ(fatal_text([&] { check_zip_length(3, rows.size()); }), "<no failure>");
}

}  // namespace
}  // namespace velorin_py::internal
