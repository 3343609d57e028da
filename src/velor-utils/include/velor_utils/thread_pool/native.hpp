#pragma once
// The native shared worker pool: a oneTBB task arena of its own (not TBB's
// process-global default arena) with optional per-worker CPU pinning.
//
// A caller outside the pool hands a job to the arena and blocks on a latch
// without working itself; a caller that already is one of the pool's workers
// runs the job directly, so nested parallel entries never deadlock. Batches of
// many short leaves (worlds of a batched step) go through run_leaves instead,
// whose caller works too and whose workers stay awake for a short while
// between batches that follow each other closely.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velor_utils/result.hpp"

namespace velor_utils::thread_pool::native {

using CoreId = uint64_t;

// The most workers a pool starts; a larger count is refused when the pool is built.
inline constexpr size_t kMaxWorkers = 4096;
inline constexpr std::string_view kTooManyWorkers = "worker count {} exceeds the limit of {} workers";

// A callable erased to two words, borrowed for one call: entering and
// splitting work never copies a closure to the heap.
struct TaskRef {
    void (*run)(void* callable);
    void* callable;

    template <class F>
    static TaskRef of(F& f) {
        return TaskRef{[](void* c) { (*static_cast<F*>(c))(); }, &f};
    }
    void operator()() const { run(callable); }
};

// A small closure that may run from a copy of its bytes (trivially copyable,
// called through a const call) says its size: the crew keeps such a copy
// where its members find it from one batch to the next.
inline constexpr size_t kCopiedLeafBytes = 256;

// A callable taking a leaf index, erased like TaskRef.
struct LeafRef {
    void (*run)(void* callable, uint64_t leaf);
    void* callable;
    size_t copyable_size = 0;  // the closure's size when it may run from a copy, else 0

    template <class F>
    static LeafRef of(F& f) {
        using Held = std::remove_cvref_t<F>;
        constexpr bool kCopyable = std::is_trivially_copyable_v<Held> && sizeof(Held) <= kCopiedLeafBytes &&
                                   alignof(Held) <= 64 && std::is_invocable_v<const Held&, uint64_t>;
        return LeafRef{[](void* c, uint64_t leaf) { (*static_cast<F*>(c))(leaf); },
                       const_cast<void*>(static_cast<const void*>(&f)), kCopyable ? sizeof(Held) : 0};
    }
    void operator()(uint64_t leaf) const { run(callable, leaf); }
};

struct BuildPlan {
    size_t num_threads = 1;
    std::optional<std::vector<CoreId>> pin_list;  // worker i binds to pin_list[i % size]
};

class ThreadPool {
public:
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    size_t num_threads() const { return num_threads_; }
    const std::optional<std::vector<CoreId>>& pin_list() const { return pin_list_; }

    // Runs job on one of the pool's workers and returns when it has finished.
    // A failure thrown by the job is rethrown to the caller once.
    void install(TaskRef job);
    template <class F>
    void install(F&& job) {
        install(TaskRef::of(job));
    }

    // Runs leaf(0) … leaf(count − 1), each exactly once, on the calling
    // thread and the pool's workers, and returns when all have finished. The
    // caller takes leaves from the start, while the workers it woke (no more
    // than the batch has leaves beyond the caller's) arrive; each worker takes
    // its own share of the leaves, and the leaves a slow or preempted one has
    // not started go to the caller, and to the other workers too when more than
    // one is left or the leaves are long. Workers spin briefly after a batch, so
    // that batches following each other closely find them awake, and then
    // sleep. A pool of many workers that fills every core the process may use
    // runs the leaves on all its workers but one and the caller.
    // A failure thrown by a leaf is rethrown to the caller once, after every leaf ran: the failure
    // of the lowest failing leaf. From one of the pool's workers, or while
    // another thread's batch is running, the leaves are forked and joined on
    // the pool as install and join do; from a leaf the caller runs, on the
    // calling thread in order.
    void run_leaves(uint64_t count, LeafRef leaf);
    template <class F>
    void run_leaves(uint64_t count, F&& leaf) {
        run_leaves(count, LeafRef::of(leaf));
    }

    // Runs leaf(0) … leaf(count − 1), each exactly once, on the calling
    // thread together with at most `helpers` of the pool's workers, and
    // returns when all have finished; the first of them start on the caller.
    // Workers that served the last such batch sleep until the next one wakes
    // as many as it asks for, and nobody spins or yields while waiting, so a
    // small batch (the islands of one world) costs the pool no more than its
    // helpers. From one of the pool's workers, or while another thread's batch
    // is running, the caller runs every leaf itself, in order. A failure is
    // rethrown as run_leaves does.
    void share_leaves(uint64_t count, LeafRef leaf, uint64_t helpers);
    template <class F>
    void share_leaves(uint64_t count, F&& leaf, uint64_t helpers) {
        share_leaves(count, LeafRef::of(leaf), helpers);
    }

    // True when the calling thread is currently one of this pool's workers.
    bool is_worker_thread() const;
    // The calling worker's slot index in [0, num_threads), or -1 outside the pool.
    int current_worker_index() const;

    // Runs a and b, possibly in parallel, on the calling worker's pool and
    // returns when both have finished. Must be called from a worker.
    void join(TaskRef a, TaskRef b);
    template <class A, class B>
    void join(A&& a, B&& b) {
        join(TaskRef::of(a), TaskRef::of(b));
    }

private:
    friend Result<std::shared_ptr<ThreadPool>> build_thread_pool(const BuildPlan& plan);
    struct Impl;
    explicit ThreadPool(const BuildPlan& plan);

    size_t num_threads_;
    std::optional<std::vector<CoreId>> pin_list_;
    std::unique_ptr<Impl> impl_;
};

// Builds a new pool from a plan; a failure of the platform pool is returned as text.
Result<std::shared_ptr<ThreadPool>> build_thread_pool(const BuildPlan& plan);

// The shared pool, built with the default policy on first use.
ThreadPool& thread_pool();

// The shared pool if it exists already; never creates it.
ThreadPool* existing_thread_pool();

// Installs a pool as the shared one if none is set; false when one was set first.
bool try_set_thread_pool(std::shared_ptr<ThreadPool> pool);

// Platform facilities.
std::optional<std::vector<CoreId>> available_core_ids();
size_t logical_cpu_count();
bool bind_current_thread(CoreId core);

}  // namespace velor_utils::thread_pool::native
