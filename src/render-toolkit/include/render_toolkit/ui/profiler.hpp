#pragma once
// The profiler panel: drains the process-wide metrics queue every frame
// while its window is open into one ring of samples per metric, and plots
// user-chosen metrics in groups ("Profiler"); "Profiler Config" picks each
// group's metrics, number format and the history length.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_app/app.hpp"

namespace render_toolkit::ui {

inline constexpr std::string_view kProfilerLogTarget = "render_toolkit::ui::profiler";
inline constexpr std::string_view kNoUiContext = "the user-interface context is unavailable";
inline constexpr size_t kMetricsQueueCapacity = 1'000'000;

struct MetricSample {
    korvane_profiler::custom_metrics::enable::Clock::time_point timestamp;
    double value = 0.0;
};

// A fixed-size ring: appending to a full ring drops its oldest sample.
class SampleRing {
public:
    explicit SampleRing(size_t capacity = 0) : storage_(capacity) {}
    void push(const MetricSample& sample);
    // Keeps the newest `capacity` samples and makes the storage that large.
    void resize(size_t capacity);
    size_t size() const { return size_; }
    size_t capacity() const { return storage_.size(); }
    // Oldest first.
    const MetricSample& operator[](size_t i) const { return storage_[(head_ + i) % storage_.size()]; }

private:
    std::vector<MetricSample> storage_;
    size_t head_ = 0;
    size_t size_ = 0;
};

struct DrawCache {
    std::map<std::string, SampleRing> samples;
    size_t capacity = 10'000;
    void resize();
    // Moves every queued sample into its metric's ring.
    void drain(korvane_profiler::custom_metrics::enable::MetricsQueue& queue);
};

struct GroupConfig {
    std::string name;
    std::set<std::string> selected;
    size_t decimals = 2;
    bool e_notation = false;
    bool collapsed = false;
};

struct ProfilerConfig {
    std::optional<size_t> config_group;
    std::vector<GroupConfig> groups;
    std::string filter;
    bool open = false;
};

// The names of `samples` containing `filter`, in order (case-sensitive).
std::vector<std::string> filtered_metric_names(const DrawCache& cache, std::string_view filter);

// One frame of the panel (the UI-pass system); draws into the current ImGui context.
void profiler_ui_stats(velor_app::SystemContext& context);

class UiProfilerPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "UiProfilerPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::ui
