#include "korvane_parallel/fork_join.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"

namespace {

using korvane_parallel::fork_join::parallel_for;
using korvane_parallel::spliter::ExactChunkSpliter;
using korvane_parallel::traits::IndexRange;
using Job = ExactChunkSpliter<IndexRange>;

// Leaf sizes in view order for n items and a budget of k pieces.
std::vector<size_t> leaf_sizes(size_t n, uint64_t k) {
    std::mutex mutex;
    std::vector<IndexRange> leaves;
    parallel_for(Job{IndexRange{0, n}, k}, [&](Job& leaf) {
        std::lock_guard lock(mutex);
        leaves.push_back(leaf.view);
    });
    std::sort(leaves.begin(), leaves.end(), [](const IndexRange& a, const IndexRange& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::vector<size_t> sizes;
    for (const IndexRange& leaf : leaves) sizes.push_back(leaf.len());
    return sizes;
}

TEST(ExactChunkSpliter, LeafSizesFollowTheBudget) {
    EXPECT_THAT(leaf_sizes(10, 8), testing::ElementsAre(1, 1, 1, 2, 1, 1, 1, 2));
    EXPECT_THAT(leaf_sizes(100, 8), testing::ElementsAre(12, 13, 12, 13, 12, 13, 12, 13));
    EXPECT_THAT(leaf_sizes(10, 3), testing::ElementsAre(3, 3, 4));
    EXPECT_THAT(leaf_sizes(2, 3), testing::ElementsAre(0, 1, 1));
    EXPECT_THAT(leaf_sizes(1, 8), testing::ElementsAre(1));
    EXPECT_THAT(leaf_sizes(0, 8), testing::ElementsAre(0));
    EXPECT_THAT(leaf_sizes(50, 1), testing::ElementsAre(50));
}

TEST(ForkJoin, SingleLeafRunsOnceOnAWorker) {
    int runs = 0;
    bool on_worker = false;
    parallel_for(Job{IndexRange{0, 1}, 8}, [&](Job&, velor_utils::mem::ObjectPools& pools) {
        ++runs;
        on_worker = velor_utils::thread_pool::native::thread_pool().is_worker_thread();
        EXPECT_EQ(&pools, &velor_utils::mem::mem_pool());
    });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(on_worker);
}

TEST(ForkJoin, ChunksCoverEveryItemOnce) {
    std::vector<std::atomic<int>> visits(1000);
    korvane_parallel::fork_join::parallel_for_chunks(IndexRange{0, visits.size()}, [&](IndexRange leaf) {
        for (size_t i = leaf.begin; i < leaf.end; ++i) visits[i].fetch_add(1);
    });
    for (const auto& count : visits) ASSERT_EQ(count.load(), 1);
}

TEST(ForkJoin, FailureReachesTheCallerAfterEveryOtherLeafRan) {
    std::atomic<size_t> processed{0};
    auto body = [&](Job& leaf) {
        for (size_t i = leaf.view.begin; i < leaf.view.end; ++i) {
            if (i == 10 || i == 90) velor_utils::fatal("item " + std::to_string(i) + " failed");
            processed.fetch_add(1);
        }
    };
    try {
        parallel_for(Job{IndexRange{0, 100}, 8}, body);
        FAIL() << "no failure";
    } catch (const velor_utils::FatalError& e) {
        // Two leaves failed: the caller gets one failure, the leftmost.
        EXPECT_STREQ(e.what(), "item 10 failed");
    }
    // Leaves of 12/13 items: item 10 stops leaf [0, 12) after 10 items,
    // item 90 stops leaf [87, 100) after 3; the other 75 items all ran.
    EXPECT_EQ(processed.load(), 10u + 3u + 75u);
}

TEST(ForkJoin, NestedEntryFromAWorkerRunsDirectly) {
    std::atomic<size_t> inner_items{0};
    parallel_for(Job{IndexRange{0, 16}, 8}, [&](Job& outer) {
        for (size_t i = outer.view.begin; i < outer.view.end; ++i) {
            korvane_parallel::fork_join::parallel_for_chunks(
                IndexRange{0, 64}, [&](IndexRange inner) { inner_items.fetch_add(inner.len()); });
        }
    });
    EXPECT_EQ(inner_items.load(), 16u * 64u);
}

}  // namespace

namespace {

using korvane_parallel::fork_join::ChunkPlan;

// Several leaves per worker cut the view finer; a view below the inline size
// runs whole on the calling thread as one leaf.
TEST(ForkJoin, ChunkPlanSetsLeavesPerWorkerAndRunsSmallViewsInline) {
    using korvane_parallel::fork_join::ChunkPlan;
    const size_t workers = velor_utils::thread_pool::native::thread_pool().num_threads();
    struct Case {
        ChunkPlan plan;
        size_t items;
        size_t leaves;
        bool inline_whole;
    };
    const Case cases[] = {
        {ChunkPlan{}, 64 * workers, workers, false},
        {ChunkPlan{.leaves_per_worker = 4}, 64 * workers, 4 * workers, false},
        {ChunkPlan{.leaves_per_worker = 4, .inline_below = 16}, 15, 1, true},
        {ChunkPlan{.leaves_per_worker = 4, .inline_below = 16}, 16, std::min<size_t>(16, 4 * workers), false},
    };
    for (const Case& c : cases) {
        std::mutex mutex;
        std::vector<size_t> sizes;
        bool all_on_caller = true;
        bool any_on_caller = false;
        const auto caller = std::this_thread::get_id();
        korvane_parallel::fork_join::parallel_for_chunks(
            IndexRange{0, c.items},
            [&](IndexRange leaf) {
                std::lock_guard lock(mutex);
                sizes.push_back(leaf.len());
                all_on_caller = all_on_caller && std::this_thread::get_id() == caller;
                any_on_caller = any_on_caller || std::this_thread::get_id() == caller;
            },
            c.plan);
        EXPECT_EQ(sizes.size(), c.leaves) << c.items;
        size_t total = 0;
        for (size_t size : sizes) total += size;
        EXPECT_EQ(total, c.items);
        // Views below the inline size run whole on the caller.
        if (c.inline_whole) {
            EXPECT_TRUE(all_on_caller) << c.items;
        }
        (void)any_on_caller;
    }
}

// With a work budget the caller times its first items: work it would finish
// within the budget runs there whole; longer work goes to the pool after the
// first item, and a failure of any item reaches the caller once after every
// other item ran.
TEST(ForkJoin, SmallWorkRunsOnTheCallerAndLongWorkOnThePool) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::nanoseconds budget;
        std::chrono::microseconds item_work;
        size_t items;
        size_t failing;  // items: none
        bool all_on_caller;
        std::chrono::nanoseconds slow_item_work = {};  // an item slower than the rest (its lines cold, an interrupt)
        size_t slow_item = 0;
    };
    const Case cases[] = {
        {1s, 0us, 4096, 4096, true}, {1s, 0us, 5, 2, true},       {1s, 0us, 4096, 3000, true},
        {50us, 200us, 64, 64, false}, {50us, 200us, 64, 0, false}, {50us, 200us, 64, 40, false},
        // 2 µs for the first of 512 short items would be 1 ms for all: the next items say otherwise.
        {500us, 0us, 512, 512, true, 2us},
        // A tenth of the budget spent in one of the first items (an interrupt): the next items say otherwise.
        {500us, 0us, 512, 512, true, 50us, 5},
        {5ms, 0us, 4096, 4096, true, 500us, 40},
    };
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> visits(c.items);
        std::vector<std::thread::id> threads(c.items);
        const auto caller = std::this_thread::get_id();
        bool failed = false;
        try {
            korvane_parallel::fork_join::parallel_for_chunks(
                IndexRange{0, c.items},
                [&](IndexRange leaf) {
                    for (size_t i = leaf.begin; i < leaf.end; ++i) {
                        if (c.item_work.count() > 0) std::this_thread::sleep_for(c.item_work);
                        if (i == c.slow_item && c.slow_item_work.count() > 0) {
                            const auto until = std::chrono::steady_clock::now() + c.slow_item_work;
                            while (std::chrono::steady_clock::now() < until) {
                            }
                        }
                        ++visits[i];
                        threads[i] = std::this_thread::get_id();
                        if (i == c.failing) throw std::runtime_error("item failed");
                    }
                },
                ChunkPlan{.leaves_per_worker = 4, .inline_below = 2, .inline_work_below = c.budget});
        } catch (const std::runtime_error& e) {
            failed = true;
            EXPECT_STREQ(e.what(), "item failed");
        }
        EXPECT_EQ(failed, c.failing < c.items);
        EXPECT_EQ(threads[0], caller) << "the first item is timed on the caller";
        for (size_t i = 0; i < c.items; ++i) {
            // Items after the failing one in its leaf are not visited.
            if (i <= c.failing) {
                ASSERT_EQ(visits[i].load(), 1) << "item " << i << " of " << c.items;
            } else {
                ASSERT_LE(visits[i].load(), 1) << "item " << i << " of " << c.items;
            }
        }
        if (c.failing < c.items && !c.all_on_caller) {
            // Leaves of other items ran to the end: all items but a few after the failing one.
            const auto visited = std::count_if(visits.begin(), visits.end(), [](const auto& v) { return v.load() == 1; });
            EXPECT_GE(static_cast<size_t>(visited), c.items - c.items / 8) << c.failing;
        }
        if (c.all_on_caller) {
            const bool all = std::all_of(threads.begin(), threads.end(), [&](std::thread::id t) {
                return t == caller || t == std::thread::id{};
            });
            EXPECT_TRUE(all) << c.items << " items";
        }
    }
}

}  // namespace

namespace {

using korvane_parallel::fork_join::ChunkPlan;
using korvane_parallel::fork_join::parallel_for_repeated;

// Every item runs its calls one after another on one thread, exactly
// `times` of them unless its body ends them early.
TEST(ParallelForRepeated, RunsEachItemItsCountInOrderInOneDispatch) {
    constexpr uint64_t kTimes = 25;
    const ChunkPlan plans[] = {ChunkPlan{}, ChunkPlan{.leaves_per_worker = 4},
                               korvane_parallel::fork_join::kWorldBatchPlan, ChunkPlan{.inline_below = 1000}};
    for (const ChunkPlan& plan : plans) {
        constexpr size_t kItems = 300;
        std::vector<std::atomic<uint64_t>> calls(kItems);
        std::vector<std::atomic<bool>> running(kItems);
        std::vector<std::thread::id> thread_of(kItems);
        std::atomic<int> overlaps{0};
        std::atomic<int> moved{0};
        parallel_for_repeated(
            IndexRange{0, kItems}, kTimes,
            [&](size_t item) {
                if (running[item].exchange(true)) ++overlaps;
                if (calls[item].load() == 0) {
                    thread_of[item] = std::this_thread::get_id();
                } else if (thread_of[item] != std::this_thread::get_id()) {
                    ++moved;
                }
                const uint64_t done = calls[item].fetch_add(1) + 1;
                running[item] = false;
                return item % 7 != 3 || done < 10;  // items 3, 10, 17, ... stop after 10 calls
            },
            plan);
        for (size_t item = 0; item < kItems; ++item) {
            ASSERT_EQ(calls[item].load(), item % 7 == 3 ? 10u : kTimes) << "item " << item;
        }
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(moved.load(), 0);
    }
}

// Repeated calls that the call site's last dispatch timed below the plan's
// hand-off cost run on the caller, every call once; longer ones keep going
// to the pool and run every call too.
TEST(ParallelForRepeated, CallsShorterThanAHandOffStayOnTheCaller) {
    using namespace std::chrono_literals;
    const ChunkPlan plan{.leaves_per_worker = 4, .inline_below = 2, .inline_work_below = {}, .hand_off_above = 1s};
    std::vector<std::atomic<int>> calls(64);
    std::vector<std::thread::id> threads(64);
    for (int dispatch = 0; dispatch < 3; ++dispatch) {
        parallel_for_repeated(IndexRange{0, 64}, 2, [&](size_t item) {
            ++calls[item];
            threads[item] = std::this_thread::get_id();
        }, plan);
    }
    for (const auto& c : calls) ASSERT_EQ(c.load(), 6);
    // The first dispatch knew nothing yet; the later ones ran on the caller.
    for (const auto& t : threads) EXPECT_EQ(t, std::this_thread::get_id());

    const ChunkPlan tight{.leaves_per_worker = 4, .inline_below = 2, .inline_work_below = {}, .hand_off_above = 10us};
    std::vector<std::atomic<int>> long_calls(16);
    for (int dispatch = 0; dispatch < 3; ++dispatch) {
        parallel_for_repeated(IndexRange{0, 16}, 1, [&](size_t item) {
            std::this_thread::sleep_for(50us);
            ++long_calls[item];
        }, tight);
    }
    for (const auto& c : long_calls) ASSERT_EQ(c.load(), 3);
}

TEST(ParallelForRepeated, FailureReachesTheCallerOnceAfterEveryOtherLeafRan) {
    constexpr uint64_t kTimes = 5;
    constexpr size_t kItems = 64;
    // Enough leaves per worker for every item to be a leaf of its own.
    const ChunkPlan one_item_a_leaf{.leaves_per_worker = kItems};
    std::vector<std::atomic<uint64_t>> calls(kItems);
    try {
        parallel_for_repeated(
            IndexRange{0, kItems}, kTimes,
            [&](size_t item) {
                if (calls[item].fetch_add(1) == 1 && (item == 40 || item == 9)) {
                    velor_utils::fatal("item " + std::to_string(item) + " failed");
                }
            },
            one_item_a_leaf);
        FAIL() << "no failure";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "item 9 failed");
    }
    for (size_t item = 0; item < kItems; ++item) {
        EXPECT_EQ(calls[item].load(), item == 9 || item == 40 ? 2u : kTimes) << "item " << item;
    }
}

}  // namespace
