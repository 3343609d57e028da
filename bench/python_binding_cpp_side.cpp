// The C++ side of the Python binding benchmark (python_binding_bench.py):
// steps a batch of worlds of one scene file through the same parallel loop
// and chunk plan as the module's `step`, one timed round per line read from
// standard input, and prints each round's steps per second. Driven this way,
// the Python and C++ rounds interleave within one run.
//
//     python-binding-cpp-side <scene file> <worlds> <steps per round>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common_compiler/error.hpp"
#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/command_line.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

// The module's plan for batches of worlds.
constexpr korvane_parallel::fork_join::ChunkPlan kWorldPlan = korvane_parallel::fork_join::kWorldBatchPlan;

constexpr const char* kUsage =
    "usage: python-binding-cpp-side <scene file> <worlds> <steps per round>\n"
    "Steps <worlds> worlds of the scene, one timed round per line read from standard input, and prints each\n"
    "round's steps per second (python_binding_bench.py drives it).\n";

}  // namespace

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    if (argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto model = velorin::loader::load_model(argv[1]);
    if (!model) {
        std::fprintf(stderr, "%s\n", common_compiler::error::display(model.error()).c_str());
        return 1;
    }
    const size_t count = std::strtoull(argv[2], nullptr, 10);
    const int steps = std::atoi(argv[3]);
    const velorin_core::data::InstanceState initial = velorin_hl::data::make_data(*model);
    std::vector<velorin_core::data::InstanceState> worlds;
    std::string line;
    while (std::getline(std::cin, line)) {
        worlds.assign(count, initial);  // every round from the same state, as the Python side
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < steps; ++step) {
            korvane_parallel::fork_join::parallel_for_chunks(
                korvane_parallel::traits::IndexRange{0, worlds.size()},
                [&](korvane_parallel::traits::IndexRange leaf) {
                    for (size_t i = leaf.begin; i < leaf.end; ++i) velorin::simulator::step(*model, worlds[i]);
                },
                kWorldPlan);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%.1f\n", static_cast<double>(count) * steps / elapsed.count());
        std::fflush(stdout);
    }
    return 0;
}
