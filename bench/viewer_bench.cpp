// Frames per second of the viewer's headless loop: the core plug-in group
// ticking models/arm7.kvr.json by 1/60 s a frame, in 1 and in 1,024 scene
// instances (beyond 1,000 the tick runs on the worker pool); and the same
// with instance 0 drawn every frame through a headless render service's
// system camera at 640 x 360 on the Vulkan device (lavapipe on CI), its
// poses synced and one capture waited for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "bench_main.hpp"
#include "dazoduda/command.hpp"
#include "dazoduda/plugins.hpp"
#include "service_view.hpp"
#include "velor_app/time.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"

namespace {

void headless_frames(benchmark::State& state, bool draw) {
    auto model = velorin::loader::load_model(VELORIN_MODELS_DIR "/arm7.kvr.json");
    if (!model) {
        state.SkipWithError(common_compiler::error::display(model.error()).c_str());
        return;
    }
    velor_app::App app(false);
    app.add_plugin(std::make_unique<velor_app::TimePlugin>());
    app.world().resource_mut<velor_app::Time>()->manual_delta = std::chrono::nanoseconds(16'666'667);
    dazoduda::plugins::MultibodyPlugins group;
    group.headless = true;
    group.add_to(app);
    std::optional<bench::ServiceView> service;
    if (draw) {
        auto started = bench::ServiceView::start(*model, {{0.0f, 0.0f, 0.0f}}, 640, 360);
        if (!started) return state.SkipWithError(started.error().c_str());
        service.emplace(std::move(*started));
    }
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(size_t(state.range(0)));
    if (auto spawned = dazoduda::command::spawn_scene_from_model(app.world(), std::move(*model), settings); !spawned) {
        state.SkipWithError(spawned.error().c_str());
        return;
    }
    app.update();
    for (auto _ : state) {
        app.update();
        if (!draw) continue;
        const velorin_core::data::InstanceState* world =
            &app.world().resource<velorin::simulator::Velorin>()->instances()[0].data;
        auto image = service->draw(std::span(&world, 1));
        if (!image) return state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image->rgba.data());
    }
    if (service) service->close();
    state.counters["instances"] = double(state.range(0));
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HeadlessFrames(benchmark::State& state) { headless_frames(state, false); }
void BM_HeadlessFramesDrawn(benchmark::State& state) { headless_frames(state, true); }
BENCHMARK(BM_HeadlessFrames)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessFramesDrawn)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VELORIN_BENCHMARK_MAIN()
