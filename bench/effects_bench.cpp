// Milliseconds per frame of the deferred path and its screen-space effects
// on the machine's Vulkan device (lavapipe on CI), beside the forward
// baseline: render-bench's scene at 256x256 and 640x480, read back every
// frame. An effect's cost is its row less the plain deferred row (forward+taa:
// less the forward row, its motion-vector prepass included).
#include <benchmark/benchmark.h>

#include "bench_main.hpp"
#include "render_bench_scene.hpp"

namespace {

enum Mode { Forward, Deferred, DeferredAo, DeferredTaa, DeferredAoTaa, DeferredSsgi, DeferredSsgiTaa, ForwardTaa };

void BM_Effects(benchmark::State& state) {
    render_bench::Bench& b = render_bench::bench();
    const auto mode = static_cast<Mode>(state.range(0));
    velor_pbr::View view =
        render_bench::scene_view(static_cast<uint32_t>(state.range(1)), static_cast<uint32_t>(state.range(2)));
    view.deferred = mode != Forward && mode != ForwardTaa;
    if (mode == DeferredAo || mode == DeferredAoTaa) view.ambient_occlusion = velor_pbr::AmbientOcclusion{};
    // Reflections and diffuse light come from one chain of compute passes.
    if (mode == DeferredSsgi || mode == DeferredSsgiTaa) {
        view.screen_space_gi = velor_pbr::ssgi::ScreenSpaceGlobalIllumination{};
    }
    // Pipelines compile and targets are made on the first frame: not timed.
    if (auto warm = b.renderer->render(b.frame, std::span(&view, 1)); !warm) {
        state.SkipWithError(warm.error().c_str());
        return;
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        if (mode == DeferredTaa || mode == DeferredAoTaa || mode == DeferredSsgiTaa || mode == ForwardTaa) {
            view.temporal_anti_aliasing = {.frame = frame++};
        }
        auto images = b.renderer->render(b.frame, std::span(&view, 1));
        if (!images) {
            state.SkipWithError(images.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(images->front().rgba.data());
    }
    static const char* const kNames[] = {"forward",           "deferred",      "deferred+ssao",    "deferred+taa",
                                         "deferred+ssao+taa", "deferred+ssgi", "deferred+ssgi+taa", "forward+taa"};
    state.SetLabel(std::string(kNames[mode]) + " on " + std::string(b.device->name()));
}

void sizes(benchmark::internal::Benchmark* bench) {
    for (int mode = Forward; mode <= ForwardTaa; ++mode) {
        bench->Args({mode, 256, 256});
        bench->Args({mode, 640, 480});
    }
}

BENCHMARK(BM_Effects)->ArgNames({"mode", "width", "height"})->Apply(sizes)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

VELORIN_BENCHMARK_MAIN()
