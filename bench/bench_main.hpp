#pragma once
// The mains of the benchmark-library benches: "-h" or "--help" prints the
// bench's usage (its own options, then the library's common ones) and ends
// with 0 before any case runs or any file is written.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "velor_utils/command_line.hpp"

namespace bench_main {

// After printing the usage, true when the command line asks for help.
inline bool answered_help(int argc, char** argv, std::string_view own_options = {}) {
    if (!velor_utils::command_line::asks_for_help(argc, argv)) return false;
    std::string_view name = argc > 0 ? argv[0] : "bench";
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string usage("usage: ");
    usage.append(name);
    if (!own_options.empty()) usage.append(" ").append(own_options);
    usage.append(
        " [--benchmark_filter=REGEX] [--benchmark_repetitions=N] [--benchmark_min_time=<T>s]\n"
        "       [--benchmark_format=console|json|csv] [--benchmark_out=FILE] [--benchmark_list_tests=true]\n"
        "Runs the bench's cases (bench/README.md says what each measures); --benchmark_list_tests=true names them.\n");
    velor_utils::command_line::print_usage(usage);
    return true;
}

}  // namespace bench_main

// BENCHMARK_MAIN with the answer to -h and --help.
#define VELORIN_BENCHMARK_MAIN()                                          \
    int main(int argc, char** argv) {                                     \
        if (bench_main::answered_help(argc, argv)) return 0;              \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
