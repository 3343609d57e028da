// Frames per second of the viewer's headless loop: the core plug-in group
// ticking models/arm7.kvr.json by 1/60 s a frame, in 1 and in 1,024 scene
// instances (beyond 1,000 the tick runs on the worker pool).
#include <benchmark/benchmark.h>

#include <chrono>

#include "dazoduda/command.hpp"
#include "dazoduda/plugins.hpp"
#include "velor_app/time.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace {

void BM_HeadlessFrames(benchmark::State& state) {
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
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(size_t(state.range(0)));
    if (auto spawned = dazoduda::command::spawn_scene_from_model(app.world(), std::move(*model), settings); !spawned) {
        state.SkipWithError(spawned.error().c_str());
        return;
    }
    app.update();
    for (auto _ : state) app.update();
    state.counters["instances"] = double(state.range(0));
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrames)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
