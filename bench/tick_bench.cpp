// Velorin::tick over many instances of one model: 1,000 instances step on
// the calling thread, 4,096 on the worker pool. Each tick hands every
// instance exactly one time step; the rate is instance steps per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_main.hpp"
#include "common_compiler/error.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/model/options.hpp"

namespace {

velorin::simulator::Velorin simulator_with(int instances) {
    auto model = velorin::loader::load_model(std::string(VELORIN_MODELS_DIR) + "/arm7.kvr.json");
    if (!model) {
        std::fprintf(stderr, "tick_bench: %s\n", common_compiler::error::display(model.error()).c_str());
        std::exit(1);
    }
    velorin::simulator::Velorin sim;
    (void)sim.set_model(std::move(*model));
    for (int i = 0; i < instances; ++i) (void)sim.alloc_instance();
    for (auto& instance : sim.instances_mut()) instance.budget = std::chrono::seconds(1);
    sim.forward_kinematics();
    return sim;
}

void tick(benchmark::State& state) {
    const int instances = static_cast<int>(state.range(0));
    velorin::simulator::Velorin sim = simulator_with(instances);
    const auto h = velorin::simulator::timestep_duration(sim.model()->get<velorin_core::model::Options>().timestep);
    for (auto _ : state) {
        if (!sim.tick(*h)) state.SkipWithError("tick refused");
    }
    state.SetItemsProcessed(state.iterations() * instances);
}

BENCHMARK(tick)->Arg(1000)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

VELORIN_BENCHMARK_MAIN()
