// The peer's side of bench/batch_sweep_bench.py: worlds of one MJCF file
// stepped by the peer's C library on plain threads, as its user would write
// it: up to one thread a core but one (the calling thread among them), each
// stepping its own share of the worlds n steps a call, and a spinning barrier
// after each call's steps. One timed case per line read from standard input,
// "<worlds> <steps a call> <calls>", answered with "<world steps a second>", so
// that the script interleaves these rounds with velorin's in one run.
//
//     peer-threads <MJCF file>

#include <mujoco/mujoco.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velor_utils/command_line.hpp"

namespace {

constexpr const char* kUsage =
    "usage: peer-threads <MJCF file>\n"
    "Steps worlds of the file on the peer's threads, one timed case per line \"<worlds> <steps a call> <calls>\" read\n"
    "from standard input, and prints each case's world steps a second (batch_sweep_bench.py drives it).\n";

// The peer's data of a batched world sized to what a robot's motion uses (its
// defaults make 3.5 MB a humanoid world, 14 GB for 4,096), as dynamics-peer-bench sizes them.
constexpr int kBatchRows = 100;
constexpr int kBatchContacts = 30;
constexpr int kBatchStack = 10000;

size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<size_t>(CPU_COUNT(&set));
}

// A sense-reversing barrier whose threads spin: the cheapest a user writes.
class SpinBarrier {
public:
    explicit SpinBarrier(size_t threads) : threads_(threads) {}
    void wait() {
        const unsigned phase = phase_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
            arrived_.store(0, std::memory_order_relaxed);
            phase_.store(phase + 1, std::memory_order_release);
            return;
        }
        while (phase_.load(std::memory_order_acquire) == phase) __builtin_ia32_pause();
    }

private:
    const size_t threads_;
    alignas(64) std::atomic<size_t> arrived_{0};
    alignas(64) std::atomic<unsigned> phase_{0};
};

// World steps a second of `calls` calls of `steps` steps on each of `worlds` worlds.
double run_case(mjModel* model, size_t worlds, int steps, int calls) {
    std::vector<mjData*> data(worlds);
    for (mjData*& d : data) d = mj_makeData(model);
    const size_t threads = std::min(worlds, std::max<size_t>(usable_cores() - 1, 1));
    SpinBarrier barrier(threads);
    std::chrono::steady_clock::time_point start;
    auto crew = [&](size_t thread) {
        for (int call = -1; call < calls; ++call) {  // call −1 warms up and is not timed
            for (size_t w = thread; w < worlds; w += threads) {
                for (int s = 0; s < steps; ++s) mj_step(model, data[w]);
            }
            barrier.wait();
            if (call == -1 && thread == 0) start = std::chrono::steady_clock::now();
            if (call == -1) barrier.wait();
        }
    };
    std::vector<std::thread> others;
    for (size_t t = 1; t < threads; ++t) others.emplace_back(crew, t);
    crew(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::thread& t : others) t.join();
    for (mjData* d : data) mj_deleteData(d);
    return static_cast<double>(worlds) * steps * calls / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    char error[1000] = "";
    mjModel* model = mj_loadXML(argv[1], nullptr, error, sizeof error);
    if (model == nullptr) {
        std::fprintf(stderr, "peer-threads: %s\n", error);
        return 1;
    }
    model->njmax = std::min(model->njmax, kBatchRows);
    model->nconmax = std::min(model->nconmax, kBatchContacts);
    model->nstack = std::min(model->nstack, kBatchStack);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream fields(line);
        size_t worlds = 0;
        int steps = 0;
        int calls = 0;
        if (!(fields >> worlds >> steps >> calls) || worlds == 0 || steps <= 0 || calls <= 0) {
            std::fprintf(stderr, "peer-threads: expected \"<worlds> <steps a call> <calls>\", got \"%s\"\n",
                         line.c_str());
            return 2;
        }
        std::printf("%.6g\n", run_case(model, worlds, steps, calls));
        std::fflush(stdout);
    }
    mj_deleteModel(model);
    return 0;
}
