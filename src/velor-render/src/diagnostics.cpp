/*
 * Keeps named series of readings in a DiagnosticsStore and feeds them from the frame clock, a
 * render counter and the GPU spans. The add functions list the series and insert the state that
 * the measuring functions look for; a measurement whose state is absent is skipped. Renders are
 * counted between two calls of measure_frame, which stores the count and starts again from zero.
 * record_metrics hands the newest reading of a series to the profiler.
 */
#include "velor_render/diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "korvane_profiler/runtime_state.hpp"
#include "render_toolkit/app/gpu_time_spans.hpp"

namespace velor_render::diagnostics {

// Drops the oldest reading once the history is full, then moves the smoothed value part of the way
// to the new one. With smoothing 0.1, a smoothed 10 and a reading of 20 give 11; the first reading
// is taken whole. A zero max_history_ must return early, or pop_front would run on an empty
// history.
void Diagnostic::add(double value) {
    if (max_history_ == 0) return;
    if (history_.size() == max_history_) history_.pop_front();
    history_.push_back(value);
    smoothed_ = smoothed_ ? *smoothed_ + smoothing_ * (value - *smoothed_) : value;
}

std::optional<double> Diagnostic::latest() const {
    if (history_.empty()) return std::nullopt;
    return history_.back();
}

Diagnostic* DiagnosticsStore::get(std::string_view path) {
    for (Diagnostic& d : diagnostics) {
        if (d.path() == path) return &d;
    }
    return nullptr;
}

void add_frame_time_diagnostics(ServiceWorld& world, size_t history, double smoothing) {
    auto& store = required<DiagnosticsStore>(world);
    store.diagnostics.emplace_back(std::string(kFps), history, smoothing);
    store.diagnostics.emplace_back(std::string(kFrameTime), history, smoothing);
    world.insert_resource(FrameTimeDiagnostics{});
}

void add_render_diagnostics(ServiceWorld& world) {
    required<DiagnosticsStore>(world).diagnostics.emplace_back(std::string(kRenderRequests), kFrameTimeHistory,
                                                                kFrameTimeSmoothing);
    world.insert_resource(RenderDiagnostics{});
    // Asks the render plug-in to time its spans.
    world.init_resource<render_toolkit::app::GpuTimeSpans>();
}

void measure_frame(ServiceWorld& world, std::chrono::steady_clock::time_point now) {
    auto* store = world.resource_mut<DiagnosticsStore>();
    if (store == nullptr) return;
    if (auto* frames = world.resource_mut<FrameTimeDiagnostics>()) {
        // The first update has no frame before it; a zero interval has no rate.
        if (frames->last_update && now > *frames->last_update) {
            // A 20 ms interval stores 20 as the frame time and 1000 / 20 = 50 as the rate.
            const double ms = std::chrono::duration<double, std::milli>(now - *frames->last_update).count();
            if (Diagnostic* d = store->get(kFrameTime)) d->add(ms);
            if (Diagnostic* d = store->get(kFps)) d->add(1000.0 / ms);
        }
        frames->last_update = now;
    }
    if (auto* renders = world.resource_mut<RenderDiagnostics>()) {
        // The first call only starts the counting, so renders made before it are not stored as one
        // frame's count.
        if (renders->counting) {
            if (Diagnostic* d = store->get(kRenderRequests)) d->add(static_cast<double>(renders->renders));
        }
        renders->renders = 0;
        renders->counting = true;
    }
}

void count_render(ServiceWorld& world) {
    if (auto* renders = world.resource_mut<RenderDiagnostics>()) ++renders->renders;
}

void measure_gpu_spans(ServiceWorld& world) {
    auto* store = world.resource_mut<DiagnosticsStore>();
    auto* renders = world.resource_mut<RenderDiagnostics>();
    const auto* spans = world.resource<render_toolkit::app::GpuTimeSpans>();
    if (store == nullptr || renders == nullptr || spans == nullptr) return;
    for (const velor_gpu::TimeSpan& span : spans->latest) {
        auto known = std::find_if(renders->spans.begin(), renders->spans.end(),
                                  [&](const auto& entry) { return entry.first == span.name; });
        if (known == renders->spans.end()) {
            store->diagnostics.emplace_back(fmt::format("{}{}{}", kGpuSpanPrefix, span.name, kGpuSpanSuffix),
                                            kFrameTimeHistory, kFrameTimeSmoothing);
            // The index of the new series is kept with the span name, so later spans of that name
            // go straight to it. It stays right only while diagnostics is appended to and not
            // reordered or shortened.
            known = renders->spans.insert(renders->spans.end(), {span.name, store->diagnostics.size() - 1});
        }
        store->diagnostics[known->second].add(span.milliseconds);
    }
}

void record_metrics(const DiagnosticsStore& store) {
    namespace metrics = korvane_profiler::custom_metrics::enable;
    if (!korvane_profiler::runtime_state::PROFILER().enabled) return;
    for (const Diagnostic& d : store.diagnostics) {
        // A series without readings is skipped; one with nothing new sends its last raw value
        // again, not the smoothed one.
        if (const auto value = d.latest()) metrics::get_metrics_cache().force_push(metrics::CustomMetric::create(d.path(), *value));
    }
}

void setup_profiler(ServiceWorld& world) {
    world.defer([](ServiceWorld& w) {
        render_toolkit::ui::ProfilerConfig config;
        for (const auto& [label, metric] : {std::pair{"Perf1", kFps}, {"Perf2", kFrameTime}, {"Perf3", kRenderRequests}}) {
            render_toolkit::ui::GroupConfig group;
            group.name = label;
            group.selected.insert(std::string(metric));
            config.groups.push_back(std::move(group));
        }
        w.insert_resource(std::move(config));
    });
}

}  // namespace velor_render::diagnostics
