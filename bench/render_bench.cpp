// Frames per second of the forward renderer on the machine's Vulkan device
// (lavapipe on CI): 100 lit geometries on a ground plane under a shadowed
// sun and two point lights, 640x480, read back every frame.
#include <benchmark/benchmark.h>

#include "bench_main.hpp"
#include "render_bench_scene.hpp"

namespace {

using render_bench::bench;
using render_bench::Bench;

void BM_Render(benchmark::State& state) {
    Bench& b = bench();
    velor_pbr::View view = render_bench::scene_view(640, 480);
    view.msaa = static_cast<uint32_t>(state.range(0));
    view.depth_prepass = state.range(1) != 0;
    velor_pbr::Frame frame = b.frame;
    frame.lights[0].shadows = state.range(2) != 0;
    for (auto _ : state) {
        auto images = b.renderer->render(frame, std::span(&view, 1));
        if (!images) {
            state.SkipWithError(images.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(images->front().rgba.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetLabel(std::string(b.device->name()));
}

BENCHMARK(BM_Render)->ArgNames({"msaa", "prepass", "shadows"})->Args({1, 0, 1})->Args({4, 0, 1})->Args({4, 1, 1})
    ->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VELORIN_BENCHMARK_MAIN()
