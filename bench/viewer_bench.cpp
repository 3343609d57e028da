// Frames per second of the viewer's headless loop: the core plug-in group
// ticking models/arm7.kvr.json by 1/60 s a frame, in 1 and in 1,024 scene
// instances (beyond 1,000 the tick runs on the worker pool); and the same
// with instance 0 drawn every frame through the model's free camera at
// 640 x 360 on the Vulkan device (lavapipe on CI).
#include <benchmark/benchmark.h>

#include <chrono>

#include "dazoduda/command.hpp"
#include "dazoduda/plugins.hpp"
#include "velor_app/time.hpp"
#include "velor_gpu/device.hpp"
#include "velor_pbr/renderer.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_render/model_visuals.hpp"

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
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(size_t(state.range(0)));
    if (auto spawned = dazoduda::command::spawn_scene_from_model(app.world(), std::move(*model), settings); !spawned) {
        state.SkipWithError(spawned.error().c_str());
        return;
    }
    app.update();
    std::unique_ptr<velor_gpu::Device> device;
    std::unique_ptr<velor_pbr::Renderer> renderer;
    std::optional<velorin_render::ModelVisuals> visuals;
    if (draw) {
        auto d = velor_gpu::Device::create();
        if (!d) return state.SkipWithError(d.error().c_str());
        device = std::move(*d);
        auto r = velor_pbr::Renderer::create(*device);
        if (!r) return state.SkipWithError(r.error().c_str());
        renderer = std::move(*r);
        const auto& sim = *app.world().resource<velorin::simulator::Velorin>();
        auto v = velorin_render::ModelVisuals::create(*sim.model(), *renderer);
        if (!v) return state.SkipWithError(v.error().c_str());
        visuals.emplace(std::move(*v));
    }
    const velor_pbr::Vec3 origin = velor_pbr::Vec3::zero();
    for (auto _ : state) {
        app.update();
        if (!draw) continue;
        const auto& world = app.world().resource<velorin::simulator::Velorin>()->instances()[0].data;
        const velor_pbr::Frame frame = visuals->frame(std::span(&world, 1), std::span(&origin, 1));
        const velor_pbr::View view = visuals->system_view(frame, 1, 640, 360);
        auto images = renderer->render(frame, std::span(&view, 1));
        if (!images) return state.SkipWithError(images.error().c_str());
        benchmark::DoNotOptimize(images->front().rgba.data());
    }
    state.counters["instances"] = double(state.range(0));
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HeadlessFrames(benchmark::State& state) { headless_frames(state, false); }
void BM_HeadlessFramesDrawn(benchmark::State& state) { headless_frames(state, true); }
BENCHMARK(BM_HeadlessFrames)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessFramesDrawn)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
