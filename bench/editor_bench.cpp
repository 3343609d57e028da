// Milliseconds per frame of the editor workspace: a six-view layout (two tab
// groups, a viewport, a column) applied, laid out and drawn through the
// editor's UI pass in a headless Dear ImGui context, and the same frame also
// rendered by the ImGui pass on the Vulkan device; an editor frame of a
// 640 x 480 window with a viewport showing an image beside a log view of
// 10,000 rows; and log records per second into simulation.log.

#include <benchmark/benchmark.h>

#include "../src/korvane-editor/tests/editor_fixture.hpp"
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench_main.hpp"
#include "imgui_on_device.hpp"
#include "korvane_editor/log/log_panel.hpp"
#include "korvane_editor/log/log_plugin.hpp"
#include "korvane_editor/log/simulation_log.hpp"
#include "render_toolkit/ui/imgui_pass.hpp"
#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_log/runtime.hpp"

namespace {

using korvane_editor::testing::EditorHarness;
using korvane_editor::view::ViewerLayout;
namespace t = korvane_editor::testing;

// Leaves add up to the six views as 2 tabs + 1 viewport + 3 stacked in the column. Changing them
// changes the vertex count, so timings from before and after are no longer comparable.
ViewerLayout bench_layout() {
    return ViewerLayout::horizontal({
        ViewerLayout::tabs({t::log_leaf("Scenes"), t::log_leaf("Joint")}),
        t::viewport_leaf(),
        ViewerLayout::vertical({t::log_leaf(), t::painted_leaf(), t::log_leaf("Sensors")}),
    });
}

// Shared body of the two benchmarks below. Without on_device, gpu.pass stays empty and a frame
// ends once ImGui's draw data is built, so the gap between the two results is the cost of the
// pass.
void editor_frames(benchmark::State& state, bool on_device) {
    EditorHarness editor(bench_layout(), ImVec2(1280.0f, 720.0f));
    korvane_editor::style::apply_default_style(korvane_editor::style::EditorStyle{});
    editor.finalize();
    ImGuiOnDevice gpu;
    if (on_device && !open_imgui_on_device(state, gpu)) return;
    // Untimed frame, so work done only the first time is kept out of the measurement. The
    // arguments are half the window size, 1280 / 2 and 720 / 2.
    editor.frame(640.0f, 360.0f);
    for (auto _ : state) {
        editor.frame(640.0f, 360.0f);
        if (gpu.pass) benchmark::DoNotOptimize(gpu.pass->render(*ImGui::GetDrawData()));
    }
    // Draw data stays valid until the next ImGui frame begins, so this reads the last timed frame:
    // one frame's vertices, not a sum.
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    gpu.reset();
}

void BM_EditorFrameHeadless(benchmark::State& state) { editor_frames(state, false); }
void BM_EditorFrameOnDevice(benchmark::State& state) { editor_frames(state, true); }
BENCHMARK(BM_EditorFrameHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameOnDevice)->Unit(benchmark::kMillisecond);

void BM_EditorFrameLogAndViewportOnDevice(benchmark::State& state) {
    namespace log = korvane_editor::log;
    namespace vp = korvane_editor::viewport;
    // Kept in a variable because its declaration id is needed again below to find the entity made
    // for this leaf.
    const ViewerLayout viewport = t::viewport_leaf();
    EditorHarness editor(ViewerLayout::horizontal({viewport, korvane_editor::view::new_view<log::LogPanel>()}),
                         ImVec2(640.0f, 480.0f), true);
    korvane_editor::style::apply_default_style(korvane_editor::style::EditorStyle{});
    log::build_log_plugin(editor.app, 100, false, nullptr);
    {
        // The queue has the same capacity as the number of rows pushed. Draining it straight into
        // the panel state puts the full history in place before the first frame, so filling it is
        // never timed.
        log::PanelQueue queue(log::kLogHistoryCapacity);
        for (size_t i = 0; i < log::kLogHistoryCapacity; ++i) {
            queue.push(log::LogRecord::synthetic(velor_log::Level::Info, "bench", "row " + std::to_string(i)));
        }
        log::drain_queue(*editor.world().resource_mut<log::LogPanelState>(), queue);
    }
    editor.world().insert_resource(render_toolkit::Keys{});
    editor.finalize();
    auto created = velor_gpu::Device::create();
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    std::unique_ptr<velor_gpu::Device> device = std::move(*created);
    auto pass = std::move(*render_toolkit::ui::ImGuiPass::create(*device));
    velor_gpu::ImageDesc desc;
    desc.width = 320;
    desc.height = 240;
    // TRANSFER_DST lets the upload copy into the image; SAMPLED lets a shader read it when the
    // viewport is drawn.
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // An optional, so that the image can be destroyed by hand at the end while the device still
    // exists.
    std::optional<velor_gpu::Image> image(std::in_place, *device, desc);
    // Four bytes per pixel: 320 * 240 * 4 = 307,200 bytes, each 128.
    std::vector<std::byte> pixels(size_t{320} * 240 * 4, std::byte{128});
    velor_gpu::upload_image(*device, *image, pixels);
    const ImTextureID texture = pass->register_texture(*image);
    const velor_app::Entity camera = editor.world().spawn();
    const velor_app::Entity view = *editor.ws().state.entities.at(viewport.declaration()->id);
    editor.world().insert(view, vp::ViewportCameraBinding{vp::ViewportCameraBinding::Direct{camera}});
    // Both callbacks ignore their arguments and return the same 320 x 240 size and registered
    // texture, so the viewport shows an image without any camera being rendered.
    editor.world().insert_resource(vp::ViewportImageSource{
        [](const velor_app::World&, velor_app::Entity) { return std::optional<vp::CameraImage>({{}, 320, 240}); }});
    editor.world().insert_resource(
        vp::ViewportUserTextures{[texture](const vp::CameraImage&) { return std::optional<ImTextureID>(texture); }});
    editor.frame(320.0f, 240.0f);
    for (auto _ : state) {
        editor.frame(320.0f, 240.0f);
        benchmark::DoNotOptimize(pass->render(*ImGui::GetDrawData()));
    }
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    image.reset();  // before the device it lives on
    pass.reset();
    device.reset();
}

// Records offered to the file's sink and written by its thread into a file
// opened as simulation.log is; the sink drops what the channel has no room
// for, so `written` counts the lines that reached the file.
struct AppendFile final : korvane_editor::log::SimulationLogWriter {
    int fd;
    // O_APPEND without O_TRUNC keeps what the file already holds and adds after it. The descriptor
    // belongs to this object, which closes it on destruction.
    explicit AppendFile(const std::string& path) : fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)) {}
    ~AppendFile() override { ::close(fd); }
    // write() may take only part of the data, so the loop goes on with the rest: if 60 of 100
    // bytes are taken, the next call gets 40. On an error, bytes already taken stay in the file.
    std::error_code write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) return {errno, std::generic_category()};
            bytes.remove_prefix(size_t(n));
        }
        return {};
    }
    // Nothing is buffered in this class, so there is nothing to pass on; it does not force data to
    // disk.
    std::error_code flush() override { return {}; }
};

void BM_SimulationLogRecords(benchmark::State& state) {
    namespace log = korvane_editor::log;
    const std::string path = (std::filesystem::temp_directory_path() / "editor-bench-simulation.log").string();
    // The writer appends, so lines left from an earlier run would be counted as written by this
    // one.
    std::filesystem::remove(path);
    auto generation = log::SimulationLogGeneration::start(std::make_unique<AppendFile>(path));
    if (!generation) {
        state.SkipWithError(generation.error().message().c_str());
        return;
    }
    log::LogRecord record = log::LogRecord::synthetic(velor_log::Level::Info, "bench::simlog", "stepped");
    record.fields = "instance = 0 step = 12";
    int64_t offered = 0;
    // Only the hand-over to the sink is timed; the record is built once and reused.
    for (auto _ : state) {
        (*generation)->sink()->on_record(record);
        ++offered;
    }
    generation->reset();  // every accepted record written
    // Must follow the reset, or records still waiting in the channel would be missing from the
    // count.
    std::ifstream in(path);
    int64_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    state.SetItemsProcessed(offered);
    state.counters["written"] = double(lines);
    // Divided by the time of the loop alone, not the final drain. With 1,000,000 offered and
    // 250,000 lines in 0.5 s, items per second is 2,000,000 and this is 500,000.
    state.counters["written/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}

BENCHMARK(BM_EditorFrameLogAndViewportOnDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulationLogRecords);

}  // namespace

VELORIN_BENCHMARK_MAIN()
