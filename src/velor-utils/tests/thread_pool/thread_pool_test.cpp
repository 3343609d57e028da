#include "velor_utils/thread_pool/thread_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velor_utils::thread_pool {
namespace {

using native::BuildPlan;
using native::CoreId;
using Kind = ThreadPoolInitError::Kind;

const std::vector<CoreId> kEightCores = {0, 1, 2, 3, 4, 5, 6, 7};

TEST(ThreadPoolPlan, WorkerCountAndPinListTable) {
    struct Case {
        ThreadPoolOptions options;
        size_t workers;
        std::optional<std::vector<CoreId>> pins;
    };
    const Case cases[] = {
        {{}, 8, kEightCores},
        {{4, std::nullopt}, 4, std::nullopt},
        {{0, std::nullopt}, 8, kEightCores},
        {{std::nullopt, std::vector<CoreId>{2, 3}}, 8, std::vector<CoreId>{2, 3}},
        {{3, std::vector<CoreId>{5, 1, 5, 2}}, 3, std::vector<CoreId>{5, 1, 5, 2}},
    };
    for (const auto& c : cases) {
        auto plan = plan_for(c.options, kEightCores, 8);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->num_threads, c.workers);
        EXPECT_EQ(plan->pin_list, c.pins);
    }
}

TEST(ThreadPoolPlan, OptionErrors) {
    auto empty = plan_for({std::nullopt, std::vector<CoreId>{}}, kEightCores, 8);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "CPU affinity core list is empty");

    auto unknown = plan_for({std::nullopt, std::vector<CoreId>{0, 99}}, kEightCores, 8);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, Kind::UnknownCoreId);
    EXPECT_EQ(unknown.error().display(), "CPU core id 99 is not available");
    EXPECT_EQ(unknown.error().debug(), "UnknownCoreId(99)");

    auto none = plan_for({std::nullopt, std::vector<CoreId>{0}}, std::nullopt, 8);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "no CPU cores are available for affinity binding");
}

TEST(ThreadPool, UnknownCoreLeavesPoolUnsetThenAlreadyInitialized) {
    auto failed = init({std::nullopt, std::vector<CoreId>{1u << 20}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::UnknownCoreId);
    EXPECT_EQ(native::existing_thread_pool(), nullptr);

    ASSERT_TRUE(init({2, std::nullopt}));
    EXPECT_EQ(native::thread_pool().num_threads(), 2u);
    auto again = init({});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, Kind::AlreadyInitialized);
}

// Runs one blocking job per worker so that every worker slot is visited.
std::map<int, std::set<int>> cores_seen_by_worker(native::ThreadPool& pool) {
    std::mutex mutex;
    std::map<int, std::set<int>> seen;
    std::atomic<size_t> arrived{0};
    pool.install([&] {
        std::function<void(size_t)> spread = [&](size_t n) {
            if (n > 1) {
                pool.join([&] { spread(n / 2); }, [&] { spread(n - n / 2); });
                return;
            }
            cpu_set_t set;
            CPU_ZERO(&set);
            sched_getaffinity(0, sizeof set, &set);
            std::set<int> cores;
            for (int c = 0; c < CPU_SETSIZE; ++c) {
                if (CPU_ISSET(c, &set)) cores.insert(c);
            }
            ++arrived;
            // Hold the worker until all leaves are running, so each sits on its own slot.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (arrived < pool.num_threads() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            std::lock_guard lock(mutex);
            seen[pool.current_worker_index()] = cores;
        };
        spread(pool.num_threads());
    });
    return seen;
}

TEST(ThreadPool, WorkersArePinnedToTheirSlotsCore) {
    const auto available = native::available_core_ids();
    ASSERT_TRUE(available);
    if (available->size() < 2) GTEST_SKIP() << "needs two cores";
    const std::vector<CoreId> pins = {(*available)[1], (*available)[0]};
    auto pool = native::build_thread_pool(BuildPlan{3, pins});
    ASSERT_TRUE(pool);
    const auto seen = cores_seen_by_worker(**pool);
    ASSERT_FALSE(seen.empty());
    for (const auto& [slot, cores] : seen) {
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, 3);
        EXPECT_EQ(cores, (std::set<int>{static_cast<int>(pins[static_cast<size_t>(slot) % pins.size()])}))
            << "worker " << slot;
    }
}

TEST(ThreadPool, CallerBlocksAndFailureReachesItOnce) {
    auto pool = native::build_thread_pool(BuildPlan{4, std::nullopt});
    ASSERT_TRUE(pool);
    EXPECT_FALSE((*pool)->is_worker_thread());
    std::atomic<int> finished{0};
    try {
        (*pool)->install([&] {
            (*pool)->join(
                [&] {
                    ++finished;
                    throw std::runtime_error("left failed");
                },
                [&] { ++finished; });
        });
        FAIL() << "expected the failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "left failed");
    }
    EXPECT_EQ(finished.load(), 2);  // the other half still ran to completion

    // A nested install from a worker runs directly instead of deadlocking.
    bool nested_on_worker = false;
    (*pool)->install([&] { (*pool)->install([&] { nested_on_worker = (*pool)->is_worker_thread(); }); });
    EXPECT_TRUE(nested_on_worker);
}

}  // namespace
}  // namespace velor_utils::thread_pool

namespace velor_utils::thread_pool {
namespace {

// A count the pool cannot start is refused before anything is built, not
// truncated to an int or left to fail allocating worker slots.
TEST(ThreadPool, WorkerCountBeyondTheLimitIsABuildError) {
    for (size_t count : {native::kMaxWorkers + 1, size_t{1} << 32}) {
        auto pool = native::build_thread_pool(BuildPlan{count, std::nullopt});
        ASSERT_FALSE(pool) << count;
        EXPECT_EQ(pool.error(), "worker count " + std::to_string(count) + " exceeds the limit of 4096 workers");
    }
    auto within = native::build_thread_pool(BuildPlan{2, std::nullopt});
    EXPECT_TRUE(within);
}

}  // namespace
}  // namespace velor_utils::thread_pool

namespace velor_utils::thread_pool {
namespace {

// Where a batch of leaves is started: from outside the pool (the flat
// dispatch, the caller waiting) or from one of its workers (fork-join).
enum class Entry { Outside, OnWorker };

void run_leaves_from(native::ThreadPool& pool, Entry entry, uint64_t count, const std::function<void(uint64_t)>& leaf) {
    if (entry == Entry::Outside) {
        pool.run_leaves(count, leaf);
    } else {
        pool.install([&] { pool.run_leaves(count, leaf); });
    }
}

TEST(ThreadPoolLeaves, EachLeafRunsOnceInEveryBatch) {
    auto pool = native::build_thread_pool(BuildPlan{4, std::nullopt});
    ASSERT_TRUE(pool);
    for (Entry entry : {Entry::Outside, Entry::OnWorker}) {
        for (uint64_t count : {1u, 3u, 4u, 100u, 1000u}) {
            std::vector<std::atomic<int>> visits(count);
            for (int batch = 0; batch < 20; ++batch) {
                // Now and then long enough apart for idle workers to fall asleep.
                if (batch % 5 == 4) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                run_leaves_from(**pool, entry, count, [&](uint64_t leaf) { visits[leaf].fetch_add(1); });
            }
            for (uint64_t leaf = 0; leaf < count; ++leaf) {
                ASSERT_EQ(visits[leaf].load(), 20) << "leaf " << leaf << " of " << count;
            }
        }
    }
    bool ran = false;
    (*pool)->run_leaves(0, [&](uint64_t) { ran = true; });
    EXPECT_FALSE(ran);
}

// Shares keep the claims of the last batch that used them: batches of
// changing sizes, one after another with the crew awake, each still run every
// leaf of their own once and none of an earlier batch's.
TEST(ThreadPoolLeaves, BatchesOfChangingSizesRunEachLeafOnce) {
    auto pool = native::build_thread_pool(BuildPlan{8, std::nullopt});
    ASSERT_TRUE(pool);
    constexpr uint64_t kCounts[] = {1000, 3, 64, 2, 700, 1, 9, 8, 7};
    for (int batch = 0; batch < 300; ++batch) {
        const uint64_t count = kCounts[batch % std::size(kCounts)];
        std::vector<std::atomic<int>> visits(count);
        (*pool)->run_leaves(count, [&](uint64_t leaf) {
            ASSERT_LT(leaf, count);
            visits[leaf].fetch_add(1);
        });
        for (uint64_t leaf = 0; leaf < count; ++leaf) {
            ASSERT_EQ(visits[leaf].load(), 1) << "leaf " << leaf << " of batch " << batch;
        }
    }
}

// The crew runs small closures from a copy it keeps while their bytes stay
// the same: a batch whose closure holds other values (the same lambda, the
// same size) runs with its own, and one too large to copy runs in place.
TEST(ThreadPoolLeaves, EachBatchRunsItsOwnClosure) {
    auto pool = native::build_thread_pool(BuildPlan{8, std::nullopt});
    ASSERT_TRUE(pool);
    std::vector<std::atomic<int>> seen(16);
    for (int batch = 0; batch < 200; ++batch) {
        const int repeated = batch / 4;  // four batches in a row with the same bytes
        (*pool)->run_leaves(seen.size(), [&seen, repeated](uint64_t leaf) { seen[leaf].store(repeated); });
        for (size_t leaf = 0; leaf < seen.size(); ++leaf) ASSERT_EQ(seen[leaf].load(), repeated) << batch;
        std::array<int, 100> large{};
        large.fill(batch);
        (*pool)->run_leaves(seen.size(), [&seen, large](uint64_t leaf) { seen[leaf].store(large[leaf]); });
        for (size_t leaf = 0; leaf < seen.size(); ++leaf) ASSERT_EQ(seen[leaf].load(), batch) << batch;
    }
}

TEST(ThreadPoolLeaves, FailureReachesTheCallerOnceAfterEveryOtherLeafRan) {
    auto pool = native::build_thread_pool(BuildPlan{4, std::nullopt});
    ASSERT_TRUE(pool);
    for (Entry entry : {Entry::Outside, Entry::OnWorker}) {
        std::atomic<int> ran{0};
        try {
            run_leaves_from(**pool, entry, 100, [&](uint64_t leaf) {
                if (leaf == 90 || leaf == 10) throw std::runtime_error("leaf " + std::to_string(leaf) + " failed");
                ++ran;
            });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "leaf 10 failed");  // the lowest failing leaf
        }
        EXPECT_EQ(ran.load(), 98);
        // The pool is whole afterwards.
        std::atomic<int> after{0};
        run_leaves_from(**pool, entry, 100, [&](uint64_t) { ++after; });
        EXPECT_EQ(after.load(), 100);
    }
}

// A leaf that does not finish (its worker preempted or slow) keeps nobody
// from taking the leaves not yet started, its own worker's share included.
TEST(ThreadPoolLeaves, AStalledLeafDoesNotHoldBackTheOthers) {
    auto pool = native::build_thread_pool(BuildPlan{2, std::nullopt});
    ASSERT_TRUE(pool);
    constexpr uint64_t kLeaves = 64;
    for (uint64_t stalled : {uint64_t{0}, kLeaves / 2, kLeaves - 1}) {
        std::atomic<uint64_t> finished{0};
        bool others_finished_first = false;
        (*pool)->run_leaves(kLeaves, [&](uint64_t leaf) {
            if (leaf == stalled) {
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (finished.load() < kLeaves - 1 && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::yield();
                others_finished_first = finished.load() == kLeaves - 1;
            }
            ++finished;
        });
        EXPECT_TRUE(others_finished_first) << "stalled leaf " << stalled;
    }
}

// Members of a batch of short leaves keep to their own shares until the
// caller, past its own, finds leaves left in a share whose member is held:
// then the others take them too. Here the first leaf of share 1 holds its
// member until the rest of its share has run, and those leaves only return
// once two of them have run at the same time: the caller alone, running them
// one after another, would wait out each one's limit.
TEST(ThreadPoolLeaves, LeavesLeftInAHeldShareRunOnSeveralThreads) {
    auto pool = native::build_thread_pool(BuildPlan{8, std::nullopt});
    ASSERT_TRUE(pool);
    constexpr uint64_t kLeaves = 64;                // 8 shares of 8
    constexpr uint64_t kHeld = 8;                   // share 1's first leaf
    (*pool)->run_leaves(kLeaves, [](uint64_t) {});  // the whole crew takes part once
    std::atomic<uint64_t> left{kHeld - 1};
    std::atomic<int> running{0};
    std::atomic<bool> ran_together{false};
    std::atomic<bool> gave_up{false};
    (*pool)->run_leaves(kLeaves, [&](uint64_t leaf) {
        const auto start = std::chrono::steady_clock::now();
        const auto give_up = start + std::chrono::seconds(2);
        if (leaf == kHeld) {  // held longer than the others wait for company
            while (left.load() != 0 && std::chrono::steady_clock::now() < start + std::chrono::seconds(10))
                std::this_thread::yield();
        } else if (leaf > kHeld && leaf < 2 * kHeld) {
            if (running.fetch_add(1) + 1 >= 2) ran_together = true;
            while (!ran_together && !gave_up) {
                std::this_thread::yield();
                if (std::chrono::steady_clock::now() > give_up) gave_up = true;
            }
            running.fetch_sub(1);
            left.fetch_sub(1);
        }
    });
    EXPECT_TRUE(ran_together) << "the held share's leaves ran one after another";
    EXPECT_EQ(left.load(), 0u);
}

// A batch of few leaves after the crew has fallen asleep wakes no more
// workers than it has leaves beyond the caller's, and the caller works: with
// leaves long enough for woken workers to arrive, the batch still runs on at
// most `count` threads, the caller among them when nobody else came.
TEST(ThreadPoolLeaves, ABatchWakesNoMoreWorkersThanItHasLeaves) {
    auto pool = native::build_thread_pool(BuildPlan{8, std::nullopt});
    ASSERT_TRUE(pool);
    (*pool)->run_leaves(64, [](uint64_t) {});  // the whole crew takes part once
    for (uint64_t count : {1u, 2u, 3u}) {
        for (int batch = 0; batch < 5; ++batch) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));  // past the crew's spin
            std::mutex mutex;
            std::set<std::thread::id> threads;
            (*pool)->run_leaves(count, [&](uint64_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            EXPECT_LE(threads.size(), count) << count << " leaves";
            if (count == 1) {
                EXPECT_EQ(threads, std::set{std::this_thread::get_id()}) << "a lone leaf was handed off";
            }
        }
    }
}

// A caller on the core of a pinned member (the member steps aside there):
// a batch of two short leaves still runs on two threads, another member taking
// the leaf of the one who stepped aside, not the caller both, whichever core
// the caller is on. (Others' load may keep a member from coming in time: one
// batch of many spread is enough; without a stand-in, none is.)
TEST(ThreadPoolLeaves, ACallerOnAMembersCoreStillHasItsLeavesSpread) {
    const auto available = native::available_core_ids();
    ASSERT_TRUE(available);
    if (available->size() < 5) GTEST_SKIP() << "needs five cores";
    const std::vector<CoreId> pins(available->begin(), available->begin() + 4);
    auto pool = native::build_thread_pool(BuildPlan{4, pins});
    ASSERT_TRUE(pool);
    cpu_set_t everywhere;
    ASSERT_EQ(sched_getaffinity(0, sizeof everywhere, &everywhere), 0);
    for (const CoreId core : pins) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        int spread = 0;
        // Long enough for a member whose core another process holds to get it back.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (spread < 5 && std::chrono::steady_clock::now() < give_up) {
            std::mutex mutex;
            std::set<std::thread::id> threads;
            // Shorter together than a member steps aside for.
            (*pool)->run_leaves(2, [&](uint64_t) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(10);
                while (std::chrono::steady_clock::now() < until) {
                }
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            if (threads.size() == 2) ++spread;
        }
        EXPECT_GE(spread, 1) << "caller on core " << core;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof everywhere, &everywhere), 0);
}

// Many tiny batches from short-lived threads, some of them failing and some
// starting batches inside their leaves: every leaf runs once, every failure
// reaches its own caller, and nothing is left waiting when the threads exit.
TEST(ThreadPoolLeaves, TinyBatchesFromThreadsThatExitAllRun) {
    auto pool = native::build_thread_pool(BuildPlan{4, std::nullopt});
    ASSERT_TRUE(pool);
    std::atomic<uint64_t> ran{0};
    std::atomic<uint64_t> failures{0};
    uint64_t expected = 0;
    for (int generation = 0; generation < 20; ++generation) {
        std::vector<std::thread> callers;
        for (int c = 0; c < 3; ++c) {
            callers.emplace_back([&, c] {
                for (uint64_t b = 0; b < 200; ++b) {
                    const uint64_t count = 1 + (b + c) % 3;
                    try {
                        (*pool)->run_leaves(count, [&](uint64_t leaf) {
                            if (b % 50 == 7 && leaf == count - 1) throw std::runtime_error("leaf failed");
                            if (b % 20 == 3) (*pool)->run_leaves(2, [&](uint64_t) { ++ran; });
                            ++ran;
                        });
                    } catch (const std::runtime_error&) {
                        ++failures;
                    }
                }
            });
        }
        for (std::thread& caller : callers) caller.join();
        for (int c = 0; c < 3; ++c) {
            for (uint64_t b = 0; b < 200; ++b) {
                const uint64_t count = 1 + (b + c) % 3;
                const uint64_t nested = b % 20 == 3 ? 2 : 0;
                const uint64_t failing = b % 50 == 7 ? 1 : 0;
                expected += count * (1 + nested) - failing * (1 + nested);
            }
        }
        if (generation % 5 == 4) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_EQ(ran.load(), expected);
    EXPECT_EQ(failures.load(), 20u * 3u * 4u);
}

// A batch started inside a leaf, on a worker, runs in full.
TEST(ThreadPoolLeaves, BatchesStartedInsideLeavesRun) {
    auto pool = native::build_thread_pool(BuildPlan{3, std::nullopt});
    ASSERT_TRUE(pool);
    std::atomic<uint64_t> inner{0};
    (*pool)->run_leaves(32, [&](uint64_t) { (*pool)->run_leaves(16, [&](uint64_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 32u * 16u);
}

TEST(ThreadPoolLeaves, BatchesFromSeveralThreadsAtOnceAllRun) {
    auto pool = native::build_thread_pool(BuildPlan{4, std::nullopt});
    ASSERT_TRUE(pool);
    constexpr int kCallers = 4;
    constexpr int kBatches = 50;
    constexpr uint64_t kLeaves = 64;
    std::atomic<uint64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&] {
            for (int b = 0; b < kBatches; ++b) (*pool)->run_leaves(kLeaves, [&](uint64_t) { ++total; });
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(total.load(), kCallers * kBatches * kLeaves);
}

// Shared batches (the caller takes leaves too): every leaf runs once, from
// outside the pool with as many helpers as asked for at most and on the
// caller's thread among them, from a worker on that worker alone; the lowest
// failing leaf's failure reaches the caller after the other leaves ran; and
// flat batches that follow still run (the helpers asleep in the crew wake
// for them).
TEST(ThreadPoolLeaves, SharedBatchesRunEveryLeafOnTheCallerAndItsHelpers) {
    auto pool = native::build_thread_pool(BuildPlan{4, std::nullopt});
    ASSERT_TRUE(pool);
    struct Case {
        Entry entry;
        uint64_t count;
        uint64_t helpers;
    };
    for (const Case c : {Case{Entry::Outside, 1, 0}, Case{Entry::Outside, 5, 0}, Case{Entry::Outside, 6, 1},
                         Case{Entry::Outside, 64, 3}, Case{Entry::Outside, 64, 100}, Case{Entry::OnWorker, 9, 3}}) {
        for (int batch = 0; batch < 10; ++batch) {
            if (batch == 5) std::this_thread::sleep_for(std::chrono::milliseconds(8));  // helpers leave the crew
            std::vector<std::atomic<int>> visits(c.count);
            std::mutex mutex;
            std::set<std::thread::id> threads;
            std::thread::id starter;
            auto leaf = [&](uint64_t index) {
                ++visits[index];
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            };
            if (c.entry == Entry::Outside) {
                starter = std::this_thread::get_id();
                (*pool)->share_leaves(c.count, leaf, c.helpers);
            } else {
                (*pool)->install([&] {
                    starter = std::this_thread::get_id();
                    (*pool)->share_leaves(c.count, leaf, c.helpers);
                });
            }
            for (uint64_t index = 0; index < c.count; ++index) ASSERT_EQ(visits[index].load(), 1) << index;
            const uint64_t most = c.entry == Entry::OnWorker ? 1 : std::min<uint64_t>(c.helpers, 4) + 1;
            EXPECT_LE(threads.size(), most) << c.count << " leaves, " << c.helpers << " helpers";
            EXPECT_TRUE(threads.count(starter) == 1 || c.helpers != 0) << "no helper, yet the caller ran no leaf";
        }
    }
    std::atomic<int> ran{0};
    try {
        (*pool)->share_leaves(
            40,
            [&](uint64_t leaf) {
                if (leaf == 7 || leaf == 30) throw std::runtime_error("leaf " + std::to_string(leaf) + " failed");
                ++ran;
            },
            3);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "leaf 7 failed");
    }
    EXPECT_EQ(ran.load(), 38);
    std::atomic<int> flat{0};
    (*pool)->run_leaves(100, [&](uint64_t) { ++flat; });
    EXPECT_EQ(flat.load(), 100);
}

}  // namespace
}  // namespace velor_utils::thread_pool
