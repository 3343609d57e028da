// Splitting work over the pool allocates nothing: every split keeps its two
// halves in the splitting frame and hands the pool two-word task references.
// Global operator new is replaced (counting_allocator.hpp, counted on every
// thread), so this file is an executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "korvane_parallel/fork_join.hpp"
#include "velorin_fixtures/counting_allocator.hpp"
#include "velorin_fixtures/pool_workers.hpp"

namespace {

using korvane_parallel::traits::IndexRange;

TEST(SplitAllocation, ParallelForChunksAllocatesNothingOnceThePoolRuns) {
    const size_t workers = velor_utils::thread_pool::native::thread_pool().num_threads();
    ASSERT_TRUE(velorin_fixtures::start_every_pool_worker());

    std::atomic<size_t> covered{0};
    auto body = [&](IndexRange leaf) { covered.fetch_add(leaf.len(), std::memory_order_relaxed); };
    constexpr size_t kRounds = 100;
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kAllThreads);
    for (size_t round = 0; round < kRounds; ++round) {
        korvane_parallel::fork_join::parallel_for_chunks(IndexRange{0, 4096}, body);
    }
    EXPECT_EQ(count.stop(), 0) << "over " << kRounds << " calls of " << workers << " leaves";
    EXPECT_EQ(covered.load(), kRounds * 4096u);
}

}  // namespace
