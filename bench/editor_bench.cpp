// Milliseconds per frame of the editor workspace: a six-view layout (two tab
// groups, a viewport, a column) applied, laid out and drawn through the
// editor's UI pass in a headless Dear ImGui context, and the same frame also
// rendered by the ImGui pass on the Vulkan device.

#include <benchmark/benchmark.h>

#include "../src/korvane-editor/tests/editor_fixture.hpp"
#include "imgui_on_device.hpp"

namespace {

using korvane_editor::testing::EditorHarness;
using korvane_editor::view::ViewerLayout;
namespace t = korvane_editor::testing;

ViewerLayout bench_layout() {
    return ViewerLayout::horizontal({
        ViewerLayout::tabs({t::log_leaf("Scenes"), t::log_leaf("Joint")}),
        t::viewport_leaf(),
        ViewerLayout::vertical({t::log_leaf(), t::painted_leaf(), t::log_leaf("Sensors")}),
    });
}

void editor_frames(benchmark::State& state, bool on_device) {
    EditorHarness editor(bench_layout(), ImVec2(1280.0f, 720.0f));
    korvane_editor::style::apply_default_style(korvane_editor::style::EditorStyle{});
    editor.finalize();
    ImGuiOnDevice gpu;
    if (on_device && !open_imgui_on_device(state, gpu)) return;
    editor.frame(640.0f, 360.0f);
    for (auto _ : state) {
        editor.frame(640.0f, 360.0f);
        if (gpu.pass) benchmark::DoNotOptimize(gpu.pass->render(*ImGui::GetDrawData()));
    }
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    gpu.reset();
}

void BM_EditorFrameHeadless(benchmark::State& state) { editor_frames(state, false); }
void BM_EditorFrameOnDevice(benchmark::State& state) { editor_frames(state, true); }
BENCHMARK(BM_EditorFrameHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameOnDevice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
