// What the shared worker pool costs a batch beyond its work: a batch of
// empty leaves entered from outside the pool through the flat batch dispatch
// (the leaves dealt to the crew while the caller waits), against the same leaves
// forked and joined after entering the pool through install (the route a
// nested batch takes). The time of one iteration is the cost of one batch.
// Beside them, shared batches (share_leaves, the route of one world's
// islands): n leaves of w microseconds of work each, on the caller and n − 1
// helpers; the time beyond w is what a hand-off costs, the figure that
// sizes the islands' pieces. And flat batches of n leaves of w microseconds
// (a small batch of worlds stepped from a loop), whose time beyond w is what
// a hand-off to an awake crew costs.
//
//     pool-dispatch-bench [--workers=N] [benchmark flags]
//
// --workers builds the shared pool with N unpinned workers (default: one
// pinned worker per available core).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench_main.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velor_utils/thread_pool/thread_pool.hpp"

namespace {

constexpr std::string_view kWorkersFlag = "--workers=";

// A leaf that does nothing the compiler may drop. It touches no shared memory, so the
// batch's time is the dispatch's alone (a shared counter would add its cache line's
// trips between the cores to every leaf).
auto empty_leaf = [](uint64_t leaf) { benchmark::DoNotOptimize(leaf); };

void BM_FlatBatch(benchmark::State& state) {
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    const auto count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) pool.run_leaves(count, empty_leaf);
    state.counters["workers"] = static_cast<double>(pool.num_threads());
}

void BM_ForkJoinBatch(benchmark::State& state) {
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    const auto count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        pool.install([&] { pool.run_leaves(count, empty_leaf); });
    }
    state.counters["workers"] = static_cast<double>(pool.num_threads());
}

// A leaf busy for its microseconds of wall time.
void busy_for(std::chrono::microseconds work) {
    const auto until = std::chrono::steady_clock::now() + work;
    while (std::chrono::steady_clock::now() < until) benchmark::ClobberMemory();
}

void BM_SharedBatch(benchmark::State& state) {
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    const auto count = static_cast<uint64_t>(state.range(0));
    const std::chrono::microseconds work(state.range(1));
    for (auto _ : state) pool.share_leaves(count, [work](uint64_t) { busy_for(work); }, count - 1);
    state.counters["workers"] = static_cast<double>(pool.num_threads());
}

void BM_FlatWorkBatch(benchmark::State& state) {
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    const auto count = static_cast<uint64_t>(state.range(0));
    const std::chrono::microseconds work(state.range(1));
    for (auto _ : state) pool.run_leaves(count, [work](uint64_t) { busy_for(work); });
    state.counters["workers"] = static_cast<double>(pool.num_threads());
}

BENCHMARK(BM_SharedBatch)->ArgsProduct({{1, 2, 4, 8}, {10, 50}})->UseRealTime();
BENCHMARK(BM_FlatBatch)->Arg(2)->Arg(8)->Arg(16)->Arg(128)->Arg(1024)->UseRealTime();
BENCHMARK(BM_FlatWorkBatch)->ArgsProduct({{2, 8, 16, 31}, {1}})->UseRealTime();
BENCHMARK(BM_ForkJoinBatch)->Arg(16)->Arg(128)->Arg(1024)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (bench_main::answered_help(argc, argv, "[--workers=N]")) return 0;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg(argv[a]);
        if (!arg.starts_with(kWorkersFlag)) continue;
        velor_utils::thread_pool::ThreadPoolOptions options;
        options.num_threads = std::strtoull(argv[a] + kWorkersFlag.size(), nullptr, 10);
        if (auto initialized = velor_utils::thread_pool::init(options); !initialized) {
            std::fprintf(stderr, "pool-dispatch-bench: %s\n", initialized.error().display().c_str());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
