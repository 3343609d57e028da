/*
 * Checks the heap counter around a small and a large allocation, and the physical memory size
 * against broad bounds.
 */
#include "velor_utils/mem/heap.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velor_utils::mem {
namespace {

TEST(Heap, CountsWhatAnAllocationKeepsSmallOrMapped) {
    for (const std::size_t bytes : {std::size_t(64) << 10, std::size_t(64) << 20}) {
        const std::uint64_t before = heap_bytes_in_use();
        auto block = std::make_unique<char[]>(bytes);
        block[bytes - 1] = 1;
        const std::uint64_t held = heap_bytes_in_use();
        EXPECT_GE(held, before + bytes);
        // Overhead may be counted too, but it must stay under 64 KiB for both block sizes.
        EXPECT_LT(held, before + bytes + (std::size_t(1) << 16));
        block.reset();
        EXPECT_LT(heap_bytes_in_use(), held);
    }
}

TEST(Heap, PhysicalMemoryIsThatOfARealMachine) {
    const std::uint64_t bytes = physical_memory_bytes();
    // Catches a wrong unit: 16 GiB given in KiB would be 16777216, below this bound.
    EXPECT_GT(bytes, std::uint64_t(256) << 20);
    EXPECT_LT(bytes, std::uint64_t(1) << 50);
}

}  // namespace
}  // namespace velor_utils::mem
