#include "velor_utils/thread_pool/native.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <mutex>

#include <fmt/format.h>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tbb/task_scheduler_observer.h>

#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

#include "leaf_crew.hpp"

namespace velor_utils::thread_pool::native {
namespace {

constexpr std::string_view kTarget = "velor_utils::thread_pool::native";

// The pool whose arena the calling thread currently works in.
thread_local const ThreadPool* current_pool = nullptr;

// TBB's market caps the total number of worker threads; our arenas reserve no
// slot for an outside caller, so the cap must leave room for every worker.
void ensure_worker_capacity(size_t workers) {
    static std::mutex mutex;
    static std::unique_ptr<tbb::global_control> control;
    static size_t allowed = 0;
    std::lock_guard lock(mutex);
    const size_t wanted = std::max(workers + 1, logical_cpu_count());
    if (wanted <= allowed) return;
    control = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, wanted);
    allowed = wanted;
}

}  // namespace

// Pins each thread to its slot's core as it enters the arena, and records
// which pool the thread is working for.
class PinningObserver final : public tbb::task_scheduler_observer {
public:
    PinningObserver(tbb::task_arena& arena, const ThreadPool& pool)
        : tbb::task_scheduler_observer(arena), pool_(pool) {}

    void on_scheduler_entry(bool) override {
        current_pool = &pool_;
        const auto& pins = pool_.pin_list();
        if (!pins) return;
        const int slot = tbb::this_task_arena::current_thread_index();
        if (slot < 0) return;
        const CoreId core = (*pins)[static_cast<size_t>(slot) % pins->size()];
        // Workers leave and re-enter the arena between jobs, usually in the same
        // slot; binding again would be a system call and may migrate the thread.
        thread_local std::optional<CoreId> bound_core;
        if (bound_core == core) return;
        if (bind_current_thread(core)) {
            bound_core = core;
        } else {
            bound_core.reset();
            velor_log::warn(kTarget, "failed to bind worker {} to CPU core {}", slot, core);
        }
    }
    void on_scheduler_exit(bool) override { current_pool = nullptr; }

private:
    const ThreadPool& pool_;
};

namespace {

// From this many workers up, a pool that fills every core the process may
// use runs its flat batches one crew member short. The caller works and
// spins while its batch runs; sharing a core with a member, each would hold the other
// up (the member's leaves wait for the caller's time slice, the caller sees
// the end of its batch a slice late). A smaller pool would lose too large a
// part of its workers.
constexpr size_t kMinWorkersToSpareACore = 8;

size_t usable_core_count() {
    const auto cores = available_core_ids();
    return cores ? cores->size() : logical_cpu_count();
}

}  // namespace

struct ThreadPool::Impl {
    tbb::task_arena arena;
    std::unique_ptr<PinningObserver> observer;
    std::unique_ptr<LeafCrew> crew;
    uint64_t crew_members = 1;  // the most crew members a flat batch takes
};

ThreadPool::ThreadPool(const BuildPlan& plan)
    : num_threads_(std::max<size_t>(plan.num_threads, 1)), pin_list_(plan.pin_list), impl_(std::make_unique<Impl>()) {
    ensure_worker_capacity(num_threads_);
    impl_->arena.initialize(static_cast<int>(num_threads_), /*reserved_for_masters=*/0);
    impl_->observer = std::make_unique<PinningObserver>(impl_->arena, *this);
    impl_->observer->observe(true);
    const size_t cores = usable_core_count();
    const bool spare_a_core = num_threads_ >= kMinWorkersToSpareACore && num_threads_ >= cores;
    impl_->crew_members = spare_a_core ? num_threads_ - 1 : num_threads_;
    const bool caller_has_a_core = impl_->crew_members < cores;
    impl_->crew = std::make_unique<LeafCrew>(num_threads_, caller_has_a_core, [impl = impl_.get()] {
        LeafCrew* crew = impl->crew.get();
        impl->arena.enqueue([crew] { crew->serve(); });
    });
}

ThreadPool::~ThreadPool() {
    impl_->crew.reset();  // waits for its members, which need the arena
    impl_->observer->observe(false);
    impl_->arena.terminate();
}

bool ThreadPool::is_worker_thread() const { return current_pool == this; }

int ThreadPool::current_worker_index() const {
    return is_worker_thread() ? tbb::this_task_arena::current_thread_index() : -1;
}

void ThreadPool::install(TaskRef job) {
    if (is_worker_thread()) {
        job();
        return;
    }
    std::latch done(1);
    std::exception_ptr failure;
    impl_->crew->yield_workers();
    impl_->arena.enqueue([&] {
        impl_->crew->others_started();
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        done.count_down();
    });
    done.wait();
    if (failure) std::rethrow_exception(failure);
}

namespace {

// Leaves [begin, end) halved and joined down to single leaves, on a worker.
void fork_leaves(ThreadPool& pool, LeafRef leaf, uint64_t begin, uint64_t end) {
    if (end - begin == 1) {
        leaf(begin);
        return;
    }
    const uint64_t mid = begin + (end - begin) / 2;
    pool.join([&] { fork_leaves(pool, leaf, begin, mid); }, [&] { fork_leaves(pool, leaf, mid, end); });
}

}  // namespace

namespace {

// Runs every leaf on the calling thread, in order; the lowest failing leaf's failure is rethrown after all ran.
void run_leaves_here(uint64_t count, LeafRef leaf) {
    std::exception_ptr failure;
    for (uint64_t index = 0; index < count; ++index) {
        try {
            leaf(index);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void ThreadPool::run_leaves(uint64_t count, LeafRef leaf) {
    if (count == 0) return;
    // A leaf that the caller of a batch runs itself is inside that batch, as a
    // member's leaf is: its own batch stays on its thread (the crew is taken).
    if (!is_worker_thread() && LeafCrew::running_a_batch_here()) {
        run_leaves_here(count, leaf);
        return;
    }
    if (!is_worker_thread() && count <= LeafCrew::kMaxLeaves &&
        impl_->crew->try_run(count, leaf, impl_->crew_members)) {
        return;
    }
    install([&] { fork_leaves(*this, leaf, 0, count); });
}

void ThreadPool::share_leaves(uint64_t count, LeafRef leaf, uint64_t helpers) {
    if (count == 0) return;
    const uint64_t members = std::min<uint64_t>(helpers, impl_->crew_members);
    if (members != 0 && !is_worker_thread() && count <= LeafCrew::kMaxLeaves &&
        impl_->crew->try_share(count, leaf, members)) {
        return;
    }
    run_leaves_here(count, leaf);
}

void ThreadPool::join(TaskRef a, TaskRef b) {
    tbb::task_group group;
    group.run(b);  // two words: TBB's task holds it without another allocation
    std::exception_ptr failure_a;
    try {
        a();
    } catch (...) {
        failure_a = std::current_exception();
    }
    std::exception_ptr failure_b;
    try {
        group.wait();
    } catch (...) {
        failure_b = std::current_exception();
    }
    if (failure_a) std::rethrow_exception(failure_a);
    if (failure_b) std::rethrow_exception(failure_b);
}

Result<std::shared_ptr<ThreadPool>> build_thread_pool(const BuildPlan& plan) {
    if (plan.num_threads > kMaxWorkers) return error(fmt::format(kTooManyWorkers, plan.num_threads, kMaxWorkers));
    try {
        return std::shared_ptr<ThreadPool>(new ThreadPool(plan));
    } catch (const std::exception& e) {
        return error(std::string(e.what()));
    }
}

namespace {
std::atomic<ThreadPool*> shared_pool{nullptr};
std::mutex shared_pool_mutex;
}  // namespace

// Owns the shared pool for the life of the process; never released (the
// workers are not joined at exit). Not file-local, so that the store below is
// kept and the leak checker sees the pool as reachable.
std::shared_ptr<ThreadPool>* shared_pool_owner = nullptr;

bool try_set_thread_pool(std::shared_ptr<ThreadPool> pool) {
    std::lock_guard lock(shared_pool_mutex);
    if (shared_pool.load(std::memory_order_acquire) != nullptr) return false;
    ThreadPool* raw = pool.get();
    shared_pool_owner = new std::shared_ptr<ThreadPool>(std::move(pool));
    shared_pool.store(raw, std::memory_order_release);
    return true;
}

ThreadPool* existing_thread_pool() { return shared_pool.load(std::memory_order_acquire); }

ThreadPool& thread_pool() {
    if (ThreadPool* pool = existing_thread_pool()) return *pool;
    static std::once_flag once;
    std::call_once(once, [] {
        if (existing_thread_pool()) return;
        const auto detected = available_core_ids();
        BuildPlan plan;
        plan.num_threads = detected ? detected->size() : std::max<size_t>(logical_cpu_count(), 1);
        plan.pin_list = detected;
        auto built = build_thread_pool(plan);
        if (!built) fatal("initialising the shared worker pool failed: BuildPool(" + built.error() + ")");
        try_set_thread_pool(std::move(*built));
    });
    return *existing_thread_pool();
}

std::optional<std::vector<CoreId>> available_core_ids() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    std::vector<CoreId> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cores.push_back(static_cast<CoreId>(cpu));
    }
    if (cores.empty()) return std::nullopt;
    return cores;
}

size_t logical_cpu_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<size_t>(count) : 1;
}

bool bind_current_thread(CoreId core) {
    if (core >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<int>(core), &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

}  // namespace velor_utils::thread_pool::native
