// MJCF reading speed (MB/s of document text) on the peer simulator's
// 22-humanoid sample: include expansion with positions, then the element
// model. Needs Debian's libmujoco-samples.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common_compiler/load_buf.hpp"
#include "vazo_vivaru/load.hpp"

namespace {

const std::filesystem::path kModel = "/usr/share/mujoco/model/humanoid/22_humanoids.xml";

void run(benchmark::State& state, bool read_model) {
    const common_compiler::FileLoader files;
    auto bytes = files.try_load(kModel);
    if (!bytes) {
        state.SkipWithError("libmujoco-samples is not installed");
        return;
    }
    for (auto _ : state) {
        common_compiler::utils::CycleIncludeChecker checker;
        auto document = vazo_vivaru::pre_parse::expand(*bytes, kModel, files, checker);
        if (!document) {
            state.SkipWithError(vazo_vivaru::error::display(document.error()).c_str());
            return;
        }
        if (read_model) {
            auto read = vazo_vivaru::parse_extended(*document);
            if (!read) {
                state.SkipWithError(vazo_vivaru::error::display(read.error()).c_str());
                return;
            }
            benchmark::DoNotOptimize(read->model);
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes->size()));
}

void BM_ExpandIncludes(benchmark::State& state) { run(state, false); }
void BM_ExpandAndRead(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ExpandIncludes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
