// The viewer's scene loading and its simulated worlds drawn:
// - milliseconds from LoadStarted to SceneSpawnedEvent for models/arm7.kvr.json,
//   read on the asset tasks through the core plug-in group, frames run back to back;
// - frames per second of 64 simulated arm7 worlds, every world's poses synced
//   into a headless render service and drawn through its system camera at
//   640 x 360 on the Vulkan device (lavapipe on CI), one capture a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "bench_main.hpp"
#include "dazoduda/command.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/io/kvr.hpp"
#include "dazoduda/plugins.hpp"
#include "service_view.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/asset/reader.hpp"
#include "velor_app/time.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Builds the headless app that both benchmarks drive by calling update() themselves. The plug-in
// order matters: TimePlugin has to come first because the next line changes the Time resource.
std::unique_ptr<velor_app::App> viewer_app() {
    auto app = std::make_unique<velor_app::App>(false);
    app->add_plugin(std::make_unique<velor_app::TimePlugin>());
    // Each update advances the app's clock by a fixed 1/60 s, so simulated time does not depend on
    // how fast the frames run.
    app->world().resource_mut<velor_app::Time>()->manual_delta = std::chrono::nanoseconds(16'666'667);
    // Asset paths are resolved against the models directory, which is why the load below names
    // just the file.
    app->add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(
        std::make_shared<velor_app::asset::DirectoryReader>(VELORIN_MODELS_DIR), false));
    dazoduda::plugins::MultibodyPlugins group;
    group.headless = true;
    group.add_to(*app);
    return app;
}

void BM_SceneLoad(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh app for each iteration, so no asset loaded by an earlier one can shorten the
        // next load.
        std::unique_ptr<velor_app::App> app = viewer_app();
        std::optional<Clock::time_point> started, spawned;
        std::optional<std::string> failed;
        velor_app::World& world = app->world();
        // Both observers are registered before the load is queued, so neither event can fire
        // unseen.
        world.add_observer<dazoduda::event::SceneLoadEvent>(
            [&](velor_app::World&, const dazoduda::event::SceneLoadEvent& e, auto) {
                if (e.stage == dazoduda::event::SceneLoadEvent::Stage::LoadStarted) started = Clock::now();
                if (e.stage == dazoduda::event::SceneLoadEvent::Stage::Failed) failed = e.message;
            });
        world.add_observer<dazoduda::event::SceneSpawnedEvent>(
            [&](velor_app::World&, const dazoduda::event::SceneSpawnedEvent&, auto) { spawned = Clock::now(); });
        // This only queues the load; the updates that follow carry it forward until a scene is
        // spawned or a failure is reported.
        dazoduda::command::queue_spawn_scene_from_file(world, "arm7.kvr.json", {});
        while (!spawned && !failed) app->update();
        if (failed) return state.SkipWithError(failed->c_str());
        // The reported time is the span between the two events, so building and destroying the app
        // is left out. It takes effect through UseManualTime in the registration.
        state.SetIterationTime(std::chrono::duration<double>(*spawned - *started).count());
    }
}
BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SyncedWorldsDrawn(benchmark::State& state) {
    auto model = velorin::loader::load_model(VELORIN_MODELS_DIR "/arm7.kvr.json");
    if (!model) return state.SkipWithError(common_compiler::error::display(model.error()).c_str());
    std::unique_ptr<velor_app::App> app = viewer_app();
    const size_t worlds = size_t(state.range(0));
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(worlds);
    std::vector<std::array<float, 3>> offsets;
    for (size_t w = 0; w < worlds; ++w) {
        // The simulator's instances and the service get identical offsets, so each world is drawn
        // where it is simulated. With eight to a row, w = 10 sits at (3.0, 1.5, 0).
        settings.instances[w].offset = {float(w % 8) * 1.5f, float(w / 8) * 1.5f, 0.0f};
        offsets.push_back(settings.instances[w].offset);
    }
    // The service has to start before the spawn below: it copies the model, while the spawn moves
    // it away.
    auto service = bench::ServiceView::start(*model, offsets, 640, 360);
    if (!service) return state.SkipWithError(service.error().c_str());
    if (auto spawned = dazoduda::command::spawn_scene_from_model(app->world(), std::move(*model), settings); !spawned) {
        return state.SkipWithError(spawned.error().c_str());
    }
    std::vector<const velorin_core::data::InstanceState*> states;
    for (auto _ : state) {
        app->update();
        // The service takes the worlds' data side by side.
        states.clear();
        // Pointers are gathered again after each update, so none from an earlier frame is used.
        // Clearing the vector keeps its capacity, which avoids a new allocation per frame.
        for (const auto& instance : app->world().resource<velorin::simulator::Velorin>()->instances()) {
            states.push_back(&instance.data);
        }
        auto image = service->draw(states);
        if (!image) return state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image->rgba.data());
    }
    service->close();
    state.counters["worlds"] = double(worlds);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time includes the wait for the service's image, which this thread's CPU time would leave
// out.
BENCHMARK(BM_SyncedWorldsDrawn)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VELORIN_BENCHMARK_MAIN()
