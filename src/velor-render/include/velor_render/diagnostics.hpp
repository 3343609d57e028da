#pragma once
// The service's diagnostics: named measurements with a bounded history and
// a smoothed value, kept in one store. A service asked for render
// diagnostics measures its frame time and rate, the renders of each frame
// and the GPU time of each of the renderer's spans ("render/ssgi/elapsed_gpu",
// milliseconds, registered when the span first ran); every frame the latest
// measurement of each goes into the process's metrics cache while the
// profiler is on. A windowed service configures the profiler panel's groups
// for the first three.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render_toolkit/ui/profiler.hpp"
#include "velor_render/world.hpp"

namespace velor_render::diagnostics {

inline constexpr std::string_view kFps = "fps";
inline constexpr std::string_view kFrameTime = "frame_time";  // milliseconds
inline constexpr std::string_view kRenderRequests = "render_req/frame";
// "render/{span}/elapsed_gpu"
inline constexpr std::string_view kGpuSpanPrefix = "render/";
inline constexpr std::string_view kGpuSpanSuffix = "/elapsed_gpu";
inline constexpr size_t kFrameTimeHistory = 120;
inline constexpr double kFrameTimeSmoothing = 2.0 / 121.0;

class Diagnostic {
public:
    Diagnostic(std::string path, size_t max_history, double smoothing_factor)
        : path_(std::move(path)), max_history_(max_history), smoothing_(smoothing_factor) {}

    // The oldest measurement leaves a full history.
    void add(double value);
    const std::string& path() const { return path_; }
    std::optional<double> latest() const;
    // Exponential moving average of the measurements, by the smoothing factor.
    std::optional<double> smoothed() const { return smoothed_; }
    const std::deque<double>& history() const { return history_; }

private:
    std::string path_;
    size_t max_history_;
    double smoothing_;
    std::deque<double> history_;
    std::optional<double> smoothed_;
};

struct DiagnosticsStore {
    static constexpr std::string_view kTypePath = "velor_render::diagnostics::DiagnosticsStore";
    std::vector<Diagnostic> diagnostics;  // registration order

    Diagnostic* get(std::string_view path);
};

// What the frame-time diagnostics keep between frame updates.
struct FrameTimeDiagnostics {
    static constexpr std::string_view kTypePath = "velor_render::diagnostics::FrameTimeDiagnostics";
    std::optional<std::chrono::steady_clock::time_point> last_update;
};
// The renders of the frame update under way.
struct RenderDiagnostics {
    static constexpr std::string_view kTypePath = "velor_render::diagnostics::RenderDiagnostics";
    uint64_t renders = 0;
    bool counting = false;  // from the first frame update on
    // Each GPU span's diagnostic, by its place in the store.
    std::vector<std::pair<std::string_view, size_t>> spans;
};

// Register "fps" and "frame_time", and "render_req/frame" (with the renderer's GPU time spans).
void add_frame_time_diagnostics(ServiceWorld& world, size_t history, double smoothing);
void add_render_diagnostics(ServiceWorld& world);
// At the start of a frame update: the time since the last one and the last one's renders.
void measure_frame(ServiceWorld& world, std::chrono::steady_clock::time_point now);
// One render of the service's renderer in this frame update.
void count_render(ServiceWorld& world);
// The GPU time of the last frame's spans, each into its own diagnostic.
void measure_gpu_spans(ServiceWorld& world);
// The latest measurement of each diagnostic into the metrics cache, while the profiler is on.
void record_metrics(const DiagnosticsStore& store);

// Inserts the profiler panel's configuration (render_toolkit::ui::ProfilerConfig)
// with the groups "Perf1", "Perf2" and "Perf3" (fps, frame time, renders per frame) by deferred command.
void setup_profiler(ServiceWorld& world);

}  // namespace velor_render::diagnostics
