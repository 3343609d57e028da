// The framework's own cost of a world step: borrowing the thread's workspace,
// walking a compiled graph of nine empty stages (the core step's shape) and
// returning the workspace, for many worlds split over the shared worker pool
// by fork-join, against the same loop on one thread.

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "bench_main.hpp"
#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/graph/compute_graph.hpp"
#include "velorin_core/model/model.hpp"

namespace {

// The smallest state a step can change, so the timings show the framework and not the physics.
struct World {
    float time = 0.0f;
};

// Holds references only, so it is cheap to build for each step but must not outlive the objects it
// names.
struct Context {
    const velorin_core::model::Model& model;
    World& world;
    velorin_core::data::PipelineData& pipeline;
};

// Each stage only makes its world's address visible to the optimizer, which keeps the call from
// vanishing while doing no real work.
#define EMPTY_STAGE(name)                                                                     \
    struct name {                                                                             \
        static constexpr std::string_view kTypePath = "bench::" #name;                        \
        static void run(const Context& context) { benchmark::DoNotOptimize(&context.world); } \
    };
EMPTY_STAGE(Forward)
EMPTY_STAGE(Axes)
EMPTY_STAGE(Inertia)
EMPTY_STAGE(Explicit)
EMPTY_STAGE(Islands)
EMPTY_STAGE(Damping)
EMPTY_STAGE(Assemble)
EMPTY_STAGE(Solve)
EMPTY_STAGE(Clear)
#undef EMPTY_STAGE

using Graph = velorin_core::graph::ComputeGraph<Context>;

// The first type given to add is the stage and the rest are the stages it depends on. Explicit,
// for example, waits for both Inertia and Axes, which each wait for Forward. The graph is compiled
// before it is returned, so callers get one that is ready to run.
Graph core_shaped_graph() {
    Graph graph;
    graph.add<Forward>();
    graph.add<Axes, Forward>();
    graph.add<Inertia, Forward>();
    graph.add<Explicit, Inertia, Axes>();
    graph.add<Islands, Axes>();
    graph.add<Damping, Axes, Islands>();
    graph.add<Assemble, Axes, Inertia, Explicit, Damping, Islands>();
    graph.add<Solve, Assemble, Inertia, Explicit>();
    graph.add<Clear, Solve>();
    graph.compile();
    return graph;
}

void step_world(const velorin_core::model::Model& model, const Graph& graph, World& world,
                velor_utils::mem::ObjectPools& pools) {
    // The workspace is a local borrowed from the pools, so it is given back when the function
    // returns, and a later step can reuse it.
    auto workspace = velorin_core::data::PipelineData::take(pools, model);
    graph.run(Context{model, world, *workspace});
    world.time += 0.001f;
}

void BM_StepGraphOneThread(benchmark::State& state) {
    const velorin_core::model::Model model;
    const Graph graph = core_shaped_graph();
    std::vector<World> worlds(static_cast<size_t>(state.range(0)));
    auto& pools = velor_utils::mem::mem_pool();
    for (auto _ : state) {
        // The single-thread baseline: the same step_world as the parallel version, with this
        // thread's pools.
        for (World& world : worlds) step_world(model, graph, world, pools);
    }
    // An item is one world step, so 10 iterations over 1024 worlds count as 10240.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StepGraphAllWorkers(benchmark::State& state) {
    const velorin_core::model::Model model;
    const Graph graph = core_shaped_graph();
    std::vector<World> worlds(static_cast<size_t>(state.range(0)));
    using korvane_parallel::traits::IndexRange;
    for (auto _ : state) {
        // The index range is split into leaves that do not overlap, so each World is written by
        // one worker without locks. The model and the graph are shared as const, and each leaf
        // uses the pools it is handed.
        korvane_parallel::fork_join::parallel_for_chunks(IndexRange{0, worlds.size()},
                                                         [&](IndexRange leaf, velor_utils::mem::ObjectPools& pools) {
                                                             for (size_t i = leaf.begin; i < leaf.end; ++i)
                                                                 step_world(model, graph, worlds[i], pools);
                                                         });
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["workers"] = static_cast<double>(velor_utils::thread_pool::native::thread_pool().num_threads());
}

BENCHMARK(BM_StepGraphOneThread)->Arg(1)->Arg(1024)->Arg(16384)->UseRealTime();
// Wall time is needed here, as the calling thread's CPU time would miss work done by other
// threads. The run with one world shows what fork-join costs when there is nothing to split.
BENCHMARK(BM_StepGraphAllWorkers)->Arg(1)->Arg(1024)->Arg(16384)->UseRealTime();

}  // namespace

VELORIN_BENCHMARK_MAIN()
