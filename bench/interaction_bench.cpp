// The interactive toolkit's costs: microseconds per CPU pick of the cursor
// ray against a 200,000-triangle scene (100 spheres of 2,000 triangles, each
// with its bounding-volume tree), and milliseconds per frame of building the
// profiler panel with 8 plotted metrics of 10,000 samples in a headless
// Dear ImGui context: its draw lists alone, and with them drawn by the ImGui
// pass on the Vulkan device (lavapipe on CI) at 1280x800 and read back.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "bench_main.hpp"
#include "imgui_on_device.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/ui/profiler.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_pbr/primitives.hpp"

namespace {

using render_toolkit::Vec3;
using render_toolkit::Transform;

void BM_PickTwoHundredThousandTriangles(benchmark::State& state) {
    // All 100 entities share one tree through the shared pointer and differ only in their
    // transform, so the build happens once and outside the timing.
    const velor_pbr::MeshData sphere = velor_pbr::sphere_mesh(0.4f, 50, 20);
    std::vector<Vec3> positions;
    for (const auto& v : sphere.vertices) positions.push_back(Vec3{{v.position[0], v.position[1], v.position[2]}});
    const auto bvh = std::make_shared<const render_toolkit::picking::MeshBvh>(
        render_toolkit::picking::MeshBvh::build(positions, sphere.indices));
    velor_app::World world;
    for (int i = 0; i < 100; ++i) {
        // A 10 by 10 grid with unit spacing, centred on the origin: i = 37 lands at x = 7 - 4.5 =
        // 2.5 and y = 3 - 4.5 = -1.5.
        world.spawn_with(Transform{Vec3{{float(i % 10) - 4.5f, float(i / 10) - 4.5f, 0.0f}}},
                         render_toolkit::picking::PickMesh{bvh});
    }
    const render_toolkit::Camera camera{true, render_toolkit::RenderTargetInfo{800, 600, 1.0f, std::nullopt}};
    const Transform eye{Vec3{{0.0f, 0.0f, 14.0f}}};
    const render_toolkit::Projection projection = render_toolkit::PerspectiveProjection{0.785398f, 800.0f / 600.0f};
    uint32_t pixel = 0;
    size_t hits = 0;
    for (auto _ : state) {
        // A linear congruential step that wraps at 32 bits gives the same cursor sequence on every
        // run. From 0 the first value is 1013904223, so the cursor is x = 223 and y = 990140 % 600
        // = 140. The remainders keep it inside the 800 by 600 target.
        pixel = pixel * 1664525u + 1013904223u;
        const render_toolkit::Vec2 cursor{float(pixel % 800), float((pixel >> 10) % 600)};
        const auto ray = render_toolkit::picking::camera_ray(eye, projection, camera, cursor);
        const auto hit = render_toolkit::picking::pick_nearest(world, *ray);
        // Misses are timed as well; hit_fraction tells how the picks were split.
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    // Counts the shared tree once for each entity, as the scene presents it to the ray.
    state.counters["triangles"] = double(bvh->triangle_count() * 100);
    state.counters["hit_fraction"] = double(hits) / double(state.iterations());
    // The rate flag divides by elapsed seconds and the invert flag takes the reciprocal, leaving
    // microseconds per pick: 2,000,000 picks in 4 s give 2 / 4 = 0.5, inverted to 2.
    state.counters["us_per_pick"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PickTwoHundredThousandTriangles)->Unit(benchmark::kMicrosecond);

// Fills the sample cache and configures the panel before the timed loop, so a frame pays for
// building the interface and, with on_device, for drawing it and reading it back.
void profiler_panel(benchmark::State& state, bool on_device) {
    namespace metrics = korvane_profiler::custom_metrics::enable;
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // There is no platform back end to supply the display size and frame time, so they are fixed
    // here. The null file name keeps ImGui from loading or saving a settings file.
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect of building the font atlas, which has to exist before the first
    // NewFrame when no renderer back end does it; the returned values are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    velor_app::App app(false);
    render_toolkit::ui::DrawCache& cache = app.world().init_resource<render_toolkit::ui::DrawCache>();
    render_toolkit::ui::GroupConfig group{"metrics", {}, 2, false, false};
    const auto now = metrics::Clock::now();
    for (int m = 0; m < 8; ++m) {
        const std::string name = "metric_" + std::to_string(m);
        render_toolkit::ui::SampleRing& ring = cache.samples.emplace(name, render_toolkit::ui::SampleRing(10'000)).first->second;
        for (int i = 0; i < 10'000; ++i) {
            // Samples are pushed oldest first, 1 ms apart, from 10 s before now to 1 ms before it.
            // Each metric is a sine wave around its own index, so the eight curves sit at
            // different heights.
            ring.push({now - std::chrono::milliseconds(10'000 - i), double(m) + std::sin(0.01 * i)});
        }
        group.selected.insert(name);
    }
    // The group is copied into the configuration, so the metric names must be selected before this
    // point.
    app.world().insert_resource(render_toolkit::ui::ProfilerConfig{std::nullopt, {group}, "", true});
    app.add_system(render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet, "profiler",
                   render_toolkit::ui::profiler_ui_stats);
    ImGuiOnDevice gpu;
    if (on_device && !open_imgui_on_device(state, gpu)) {
        // The helper has already marked the benchmark as skipped and left gpu empty, so only the
        // context remains to be released.
        ImGui::DestroyContext(context);
        return;
    }
    size_t vertices = 0;
    for (auto _ : state) {
        // The order is fixed: widgets may be submitted only between NewFrame and Render, and the
        // draw data is valid from Render until the next NewFrame.
        ImGui::NewFrame();
        render_toolkit::ui::run_ui_pass(app);
        ImGui::Render();
        vertices = size_t(ImGui::GetDrawData()->TotalVtxCount);
        // The pass is null in the headless variant, which therefore stops at the finished draw
        // lists.
        if (gpu.pass) benchmark::DoNotOptimize(gpu.pass->render(*ImGui::GetDrawData()));
    }
    state.counters["vertices"] = double(vertices);
    gpu.reset();
    ImGui::DestroyContext(context);
}

void BM_ProfilerPanelEightMetrics(benchmark::State& state) { profiler_panel(state, false); }
void BM_ProfilerPanelEightMetricsOnDevice(benchmark::State& state) { profiler_panel(state, true); }
BENCHMARK(BM_ProfilerPanelEightMetrics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfilerPanelEightMetricsOnDevice)->Unit(benchmark::kMillisecond);

}  // namespace

VELORIN_BENCHMARK_MAIN()
