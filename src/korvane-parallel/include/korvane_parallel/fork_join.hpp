#pragma once
// Recursive fork-join on the shared worker pool.
//
//     korvane_parallel::fork_join::parallel_for_chunks(IndexRange{0, worlds.size()},
//         [&](IndexRange leaf, velor_utils::mem::ObjectPools& pools) { ... step worlds of leaf ... });
//
// A job splits into halves until it is a leaf; the first half runs on the
// splitting thread, the second is offered to idle workers. Each half captures
// its own failure; after both have finished, the left one's failure (else the
// right one's) travels up, so the caller sees one failure after every leaf ran.
// A body that enters again from a worker runs directly, without blocking it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "korvane_parallel/spliter.hpp"
#include "korvane_parallel/traits.hpp"
#include "korvane_parallel/typeless_job.hpp"
#include "velor_utils/mem/object.hpp"
#include "velor_utils/thread_pool/native.hpp"

namespace korvane_parallel::fork_join {

using typeless_job::CapturedFailure;
using typeless_job::TypelessJob;

// Calls body(job, pools) when the body takes the thread's pools, else body(job).
template <class Job, class Body>
void run_leaf(Job& job, Body& body) {
    if constexpr (std::invocable<Body&, Job&, velor_utils::mem::ObjectPools&>) {
        body(job, velor_utils::mem::mem_pool());
    } else {
        body(job);
    }
}

// The recursive step: split, or run the body on the leaf.
template <traits::SplitInto Job, class Dispatcher, class Body>
CapturedFailure dispatch_to(Job job, const Dispatcher& dispatcher, Body& body) {
    auto halves = job.split();
    if (!halves) {
        run_leaf(job, body);
        return nullptr;
    }
    using Record = typeless_job::StackJob<Job, Dispatcher, Body>;
    using VTable = typeless_job::StackJobVTableImpl<Job, Dispatcher, Body>;
    Record left{std::move(halves->first), &dispatcher, &body};
    Record right{std::move(halves->second), &dispatcher, &body};
    return dispatcher.join(VTable::make(left), VTable::make(right));
}

// The dispatcher over the shared worker pool; it has no state.
struct WorkerPoolDispatcher {
    // Runs a here and b wherever a worker picks it up; returns a's failure if
    // any (b's is then dropped), else b's. Must be called on a worker.
    CapturedFailure join(TypelessJob a, TypelessJob b) const {
        CapturedFailure failure_a;
        CapturedFailure failure_b;
        auto run_a = [&failure_a, a] { failure_a = a.run(); };
        auto run_b = [&failure_b, b] { failure_b = b.run(); };
        velor_utils::thread_pool::native::thread_pool().join(run_a, run_b);
        return failure_a ? failure_a : failure_b;
    }

    // Runs the body over every leaf of job and re-raises a captured failure.
    template <traits::SplitInto Job, class Body>
    void parallel_for_job(Job job, Body& body) const {
        if (CapturedFailure failure = dispatch_to(std::move(job), *this, body)) std::rethrow_exception(failure);
    }
};

// Enters the shared pool: directly from one of its workers, otherwise by
// injecting the work and blocking until it has run (the failure, if any, is
// re-raised here).
template <traits::SplitInto Job, class Body>
void parallel_for(Job job, Body&& body) {
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    const WorkerPoolDispatcher dispatcher;
    if (pool.is_worker_thread()) {
        dispatcher.parallel_for_job(std::move(job), body);
        return;
    }
    auto enter = [&] { dispatcher.parallel_for_job(std::move(job), body); };
    pool.install(enter);
}

// How a batch is cut: the default is one leaf per worker. Batches of many
// short items (worlds of a batched step) do better with several leaves per
// worker, so that idle workers take leaves a slow or preempted one has not
// started, and with small batches run on the caller, where entering the pool
// would cost more than the work.
struct ChunkPlan {
    uint64_t leaves_per_worker = 1;
    uint64_t inline_below = 0;  // views of fewer items run on the calling thread
    // When set, work the calling thread would finish within this time runs
    // there: it times its first items and hands the rest to the pool only when
    // they would take longer (a hand-off costs microseconds; a copy of a few
    // floats a world, nanoseconds). For calls whose cost per item is unknown.
    std::chrono::nanoseconds inline_work_below{0};
    // Repeated calls (parallel_for_repeated) that the call site's last
    // dispatch showed to take less than this on one thread run on the caller.
    std::chrono::nanoseconds hand_off_above{0};
};

// The plan for batches of worlds stepped together (the Python module's
// batched calls, the simulator's instances, the benchmarks): many small
// leaves per worker, so that the worlds a worker has not started when its
// core is taken by another process go to the others, and a lone world
// stepped on the caller, as are repeated steps of a few worlds that took
// less than a hand-off to an awake crew costs the last time (about 3 µs:
// four one-step worlds of the 7-dof arm step in 4.6 µs alone and in 3.9 µs
// on the crew).
inline constexpr ChunkPlan kWorldBatchPlan{
    .leaves_per_worker = 32, .inline_below = 2, .inline_work_below = {}, .hand_off_above = std::chrono::microseconds(3)};

// The leaf with the given index among the `pieces` leaves that splitting
// job would give, or nothing when that index falls inside a leaf of a lower
// index (a view shorter than its budget stops splitting early).
template <traits::SplitAt View>
std::optional<View> leaf_of(const spliter::ExactChunkSpliter<View>& job, uint64_t index) {
    spliter::ExactChunkSpliter<View> at = job;
    for (;;) {
        auto halves = at.split();
        if (!halves) return index == 0 ? std::optional<View>(std::move(at.view)) : std::nullopt;
        const uint64_t left_pieces = halves->first.pieces;
        if (index < left_pieces) {
            at = std::move(halves->first);
        } else {
            index -= left_pieces;
            at = std::move(halves->second);
        }
    }
}

// After how many items the caller looks at the clock: early enough that a
// long item goes to the pool after the first, late enough that the first
// items' cache misses and the clock reads themselves do not make a copy of a
// few floats a world look as long as it is wide.
inline constexpr uint64_t kTimedItems[] = {1, 8, 64};
// The most items timed again to confirm that the work is long.
inline constexpr uint64_t kConfirmingItems = 64;

// Runs the first items of `view` on the calling thread, in leaves of their
// own, timing them, and then the rest there too when all would take less than
// `budget`. Returns the items left for the pool, or nothing when none are. A
// failure of a leaf run here is kept in `failure` (the first one) and the
// others still run.
template <traits::SplitAt View, class Leaf>
std::optional<View> run_small_work_here(View view, Leaf& leaf, std::chrono::nanoseconds budget,
                                        CapturedFailure& failure) {
    using Job = spliter::ExactChunkSpliter<View>;
    using Clock = std::chrono::steady_clock;
    auto run_here = [&](View part) {
        Job job{std::move(part), 1};
        try {
            leaf(job, velor_utils::mem::mem_pool());
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    // Runs the next `take` items here; their time.
    auto run_timed = [&](uint64_t take) {
        const auto start = Clock::now();
        auto [first, rest] = std::move(view).split_at(std::min<uint64_t>(take, view.len()));
        view = std::move(rest);
        run_here(std::move(first));
        return Clock::now() - start;
    };
    const uint64_t total = view.len();
    auto long_for_all = [&](Clock::duration spent, uint64_t items) {
        return spent * static_cast<int64_t>(total) >= budget * static_cast<int64_t>(items);
    };
    Clock::duration spent{};
    uint64_t done = 0;
    for (const uint64_t until : kTimedItems) {
        if (view.len() == 0) return std::nullopt;
        const uint64_t take = std::min<uint64_t>(until - done, view.len());
        spent += run_timed(take);
        done += take;
        if (!long_for_all(spent, done)) continue;
        // The first item alone hands the rest off only when it is long itself: its
        // misses (the worlds' lines in the cores that stepped them) would make a
        // copy of a few floats a world look as long as a step.
        if (done == 1 && spent * static_cast<int64_t>(kTimedItems[1]) < budget) continue;
        // The next items, timed alone, confirm it: an interrupt or a page fault
        // among a few short items would otherwise hand a copy of nanoseconds to
        // the pool, and wake every member for it.
        if (view.len() == 0) return std::nullopt;
        const uint64_t confirming = std::min({done, kConfirmingItems, view.len()});
        if (long_for_all(run_timed(confirming), confirming)) {
            if (view.len() == 0) return std::nullopt;
            return view;
        }
        // A stray: the next look times afresh.
        spent = {};
        done = 0;
    }
    if (view.len() != 0) run_here(std::move(view));
    return std::nullopt;
}

// A body of a few references, copied into the closures that reach the pool's
// workers: a worker then finds it inside the closure it was handed, at a fixed
// place, where a reference would be one more pointer into the caller's stack
// (lines the caller has just written) to follow, one miss after another.
// A body whose call changes it (a non-const call operator) stays a reference.
template <class Body, bool kConstCall>
inline constexpr bool kCarriedBody = kConstCall && std::is_trivially_copyable_v<Body> && sizeof(Body) <= 256;

// Holds body as kCarriedBody says: a copy, or a reference.
template <class Body, bool kConstCall>
struct CarriedBody {
    Body& body;
};
template <class Body, bool kConstCall>
    requires kCarriedBody<Body, kConstCall>
struct CarriedBody<Body, kConstCall> {
    Body body;
};

// Splits a view into at most plan.leaves_per_worker leaves per worker of the
// shared pool and runs body(view) or body(view, pools) on each leaf. From
// outside the pool the leaves go to the pool's flat batch dispatch (each to
// the next free thread, the caller's among them); from a worker they are
// forked and joined.
template <traits::SplitAt View, class Body>
void parallel_for_chunks(View view, Body&& body, const ChunkPlan& plan = {}) {
    using Job = spliter::ExactChunkSpliter<View>;
    using Held = std::remove_reference_t<Body>;
    constexpr bool kConstCall = std::invocable<const Held&, View&, velor_utils::mem::ObjectPools&> ||
                                std::invocable<const Held&, View&>;
    auto leaf = [carried = CarriedBody<Held, kConstCall>{body}](Job& job, velor_utils::mem::ObjectPools& pools) {
        auto& called = carried.body;
        if constexpr (std::invocable<decltype(called), View&, velor_utils::mem::ObjectPools&>) {
            called(job.view, pools);
        } else {
            called(job.view);
        }
    };
    if (view.len() < plan.inline_below) {
        Job whole{std::move(view), 1};
        leaf(whole, velor_utils::mem::mem_pool());
        return;
    }
    if (plan.inline_work_below.count() > 0) {
        CapturedFailure failure;
        std::optional<View> rest = run_small_work_here(std::move(view), leaf, plan.inline_work_below, failure);
        if (rest) {
            try {
                parallel_for_chunks(std::move(*rest), body, ChunkPlan{plan.leaves_per_worker, 0, {}, {}});
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
        return;
    }
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    const uint64_t pieces = pool.num_threads() * std::max<uint64_t>(plan.leaves_per_worker, 1);
    if constexpr (std::copyable<View>) {
        if (!pool.is_worker_thread()) {
            // A view shorter than its budget splits into single items: as
            // many pieces as items give the same leaves without empty ones.
            const uint64_t items = view.len();
            const Job whole{std::move(view), std::max<uint64_t>(std::min(pieces, items), 1)};
            pool.run_leaves(whole.pieces, [whole, leaf](uint64_t index) {
                if (std::optional<View> part = leaf_of(whole, index)) {
                    Job job{std::move(*part), 1};
                    leaf(job, velor_utils::mem::mem_pool());
                }
            });
            return;
        }
    }
    parallel_for(Job{std::move(view), pieces}, leaf);
}

// How much finer than its plan a batch of repeated calls is cut, at most.
// A leaf of n calls per item lasts n times longer, and a batch ends with its
// last leaf: no idle worker can take over a leaf already started.
inline constexpr uint64_t kRepeatedLeafSplit = 4;

// Calls body(item) `times` times for every item of the range, all in one
// dispatch: an item's calls follow one another on one thread, and a leaf
// finishes one item before it starts the next (its data stays in cache). A
// body taking (item, call) is given the call's number, from 0. A body
// returning bool ends that item's calls early by returning false.
//
// With plan.hand_off_above set, a dispatch whose calls the last one of this
// call site showed to take less than that on one thread runs on the caller:
// each leaf times its calls, so a batch of a few short calls (a few worlds
// of a small robot, each stepped in a microsecond) is not handed to the pool.
template <class Body>
void parallel_for_repeated(traits::IndexRange items, uint64_t times, Body&& body, const ChunkPlan& plan = {}) {
    // Nanoseconds one call took in the first leaf of the last dispatch of this
    // call site; 0 before the first. Written by that leaf alone: a line every
    // leaf wrote would travel between their cores at each dispatch.
    static std::atomic<int64_t> call_ns{0};
    const size_t first_item = items.begin;
    using Held = std::remove_reference_t<Body>;
    constexpr bool kConstCall = std::invocable<const Held&, size_t> || std::invocable<const Held&, size_t, uint64_t>;
    auto leaf = [carried = CarriedBody<Held, kConstCall>{body}, times, first_item](traits::IndexRange part) {
        auto& body = carried.body;
        // Only the first leaf is timed: two clock reads are a tenth of a short leaf.
        const bool timed = part.begin == first_item;
        const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        for (size_t item = part.begin; item < part.end; ++item) {
            for (uint64_t k = 0; k < times; ++k) {
                if constexpr (std::invocable<decltype(body), size_t, uint64_t>) {
                    if constexpr (std::is_same_v<std::invoke_result_t<decltype(body), size_t, uint64_t>, bool>) {
                        if (!body(item, k)) break;
                    } else {
                        body(item, k);
                    }
                } else if constexpr (std::is_same_v<std::invoke_result_t<decltype(body), size_t>, bool>) {
                    if (!body(item)) break;
                } else {
                    body(item);
                }
            }
        }
        const double calls = static_cast<double>(part.len()) * static_cast<double>(times);
        if (timed && calls > 0) {
            const auto spent = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
            call_ns.store(static_cast<int64_t>(spent.count() / calls), std::memory_order_relaxed);
        }
    };
    if (plan.hand_off_above.count() > 0) {
        const int64_t known = call_ns.load(std::memory_order_relaxed);
        const double expected = static_cast<double>(known) * static_cast<double>(items.len()) * static_cast<double>(times);
        if (known > 0 && expected < static_cast<double>(plan.hand_off_above.count())) {
            leaf(items);
            return;
        }
    }
    ChunkPlan cut = plan;
    cut.leaves_per_worker =
        std::max<uint64_t>(plan.leaves_per_worker, 1) * std::clamp<uint64_t>(times, 1, kRepeatedLeafSplit);
    parallel_for_chunks(items, leaf, cut);
}

}  // namespace korvane_parallel::fork_join
