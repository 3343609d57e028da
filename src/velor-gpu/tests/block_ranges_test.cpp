/*
 * Exercises a byte-range allocator on bare offsets, with no device created: a reservation yields
 * an aligned start or nullopt, and a release names both the start and the size it gives back.
 */
#include "velor_gpu/block_ranges.hpp"

#include <gtest/gtest.h>

namespace velor_gpu {
namespace {

TEST(BlockRanges, ReservesAlignedRangesAndKeepsThePaddingFree) {
    BlockRanges ranges(1024);
    EXPECT_EQ(ranges.reserve(10, 1), 0u);
    EXPECT_EQ(ranges.reserve(16, 256), 256u);  // padding 10..256 stays free
    // The hole begins at 10, which rounds up to 16 for alignment 8, and 16 + 200 = 216 still ends
    // before 256.
    EXPECT_EQ(ranges.reserve(200, 8), 16u);    // fits into that padding
    EXPECT_EQ(ranges.free_bytes(), 1024u - 10 - 16 - 200);
    EXPECT_EQ(ranges.reserve(1024, 1), std::nullopt);
}

TEST(BlockRanges, ReleaseMergesNeighboursBackIntoOneRange) {
    BlockRanges ranges(300);
    const auto a = ranges.reserve(100, 1);
    const auto b = ranges.reserve(100, 1);
    const auto c = ranges.reserve(100, 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(ranges.reserve(1, 1), std::nullopt);
    ranges.release(*a, 100);
    ranges.release(*c, 100);
    EXPECT_EQ(ranges.reserve(150, 1), std::nullopt);  // two holes of 100, not one of 200
    ranges.release(*b, 100);
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(ranges.reserve(300, 1), 0u);
}

TEST(BlockRanges, ReleasingAFreeRangeIsABrokenInvariant) {
    BlockRanges ranges(64);
    const auto a = ranges.reserve(32, 1);
    ranges.release(*a, 32);
    EXPECT_ANY_THROW(ranges.release(*a, 32));
    // 60..68 runs past the end of the 64 bytes.
    EXPECT_ANY_THROW(ranges.release(60, 8));
}

}  // namespace
}  // namespace velor_gpu
