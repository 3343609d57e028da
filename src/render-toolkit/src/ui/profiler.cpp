/*
 * Collects custom metrics from a queue into one ring of samples per name and plots them in an
 * ImGui window. Each frame, while the window is open, the system drains the queue into DrawCache
 * and draws a plot for every expanded group with selected names. A second window edits the groups,
 * their number format and the shared ring capacity. DrawCache holds the data and ProfilerConfig
 * the choices, both as world resources, so clearing the samples leaves the selections alone.
 */
#include "render_toolkit/ui/profiler.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "korvane_profiler/runtime_state.hpp"
#include "render_toolkit/ui/toggle_switch.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::ui {

namespace metrics = korvane_profiler::custom_metrics::enable;

namespace {

constexpr size_t kNamesPerColumn = 10;
constexpr float kPlotAspect = 2.0f;
// Counts intervals, so each axis gets five labels.
constexpr int kAxisTicks = 4;
constexpr std::array<ImU32, 8> kLineColours{
    IM_COL32(76, 114, 176, 255), IM_COL32(221, 132, 82, 255), IM_COL32(85, 168, 104, 255),
    IM_COL32(196, 78, 82, 255),  IM_COL32(129, 114, 179, 255), IM_COL32(147, 120, 96, 255),
    IM_COL32(218, 139, 195, 255), IM_COL32(140, 140, 140, 255)};

std::string value_label(double v, const GroupConfig& group) {
    return group.e_notation ? fmt::format("{:.{}e}", v, group.decimals) : fmt::format("{:.{}f}", v, group.decimals);
}

// One group's plot: x = seconds before now (negative), y = value, fitted to
// the data every frame; the legend names the lines.
void draw_plot(const GroupConfig& group, const DrawCache& cache, metrics::Clock::time_point now,
               std::vector<ImVec2>& scratch) {
    // Points into the cache's map, so the samples must not change while a plot is drawn.
    struct Line {
        const std::string* name;
        const SampleRing* ring;
    };
    std::vector<Line> lines;
    // The inverted infinities mark that no sample has been seen yet.
    double x_min = 0.0, y_min = INFINITY, y_max = -INFINITY;
    for (const std::string& name : group.selected) {
        const auto it = cache.samples.find(name);
        // A selected name may have no samples, for example just after Clear. It is left out and
        // takes no colour or legend row.
        if (it == cache.samples.end()) continue;
        lines.push_back({&it->first, &it->second});
        for (size_t i = 0; i < it->second.size(); ++i) {
            const MetricSample& s = it->second[i];
            x_min = std::min(x_min, -std::chrono::duration<double>(now - s.timestamp).count());
            y_min = std::min(y_min, s.value);
            y_max = std::max(y_max, s.value);
        }
    }
    const float width = std::max(ImGui::GetContentRegionAvail().x, 50.0f);
    const float height = width / kPlotAspect;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::PushID(group.name.c_str());
    ImGui::InvisibleButton("plot", ImVec2(width, height));
    ImGui::PopID();
    // The button has already reserved the space, so a plot that is scrolled out of view skips its
    // drawing without moving the ones below.
    if (!ImGui::IsItemVisible()) return;
    // Still inverted means no samples, and the axis falls back to 0 to 1.
    if (!(y_min <= y_max)) y_min = 0.0, y_max = 1.0;
    // A flat line would make the division in to_screen zero; a constant 3 gets the axis 2.5 to
    // 3.5.
    if (y_min == y_max) y_min -= 0.5, y_max += 0.5;
    // Likewise for time: with no sample older than now, the axis shows one second.
    if (x_min == 0.0) x_min = -1.0;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float margin_left = 60.0f, margin_bottom = ImGui::GetTextLineHeight() + 4.0f;
    const ImVec2 a(p0.x + margin_left, p0.y), b(p0.x + width, p0.y + height - margin_bottom);
    draw->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border));
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    for (int k = 0; k <= kAxisTicks; ++k) {
        const float f = float(k) / kAxisTicks;
        // With x_min = -10 the labels run -10, -7.5, -5, -2.5 and 0 seconds.
        const double x = x_min * (1.0 - f);
        draw->AddText(ImVec2(a.x + f * (b.x - a.x) - 20.0f, b.y + 2.0f), text, fmt::format("{:.2f}s", x).c_str());
        const double y = y_min + (y_max - y_min) * f;
        draw->AddText(ImVec2(p0.x, b.y - f * (b.y - a.y) - 6.0f), text, value_label(y, group).c_str());
    }
    // Maps data to the plot rectangle: for x_min = -10, a sample from 2.5 seconds ago lies at 0.75
    // of the width. The y axis is flipped because screen y grows downwards.
    auto to_screen = [&](double x, double y) {
        return ImVec2(a.x + float((x - x_min) / -x_min) * (b.x - a.x),
                      b.y - float((y - y_min) / (y_max - y_min)) * (b.y - a.y));
    };
    for (size_t l = 0; l < lines.size(); ++l) {
        // The colours repeat from the ninth line on.
        const ImU32 colour = kLineColours[l % kLineColours.size()];
        // At most the lowest and highest sample of each pixel column: 10,000
        // samples on a few hundred pixels need no more, and stay within the
        // draw list's vertex budget.
        const SampleRing& ring = *lines[l].ring;
        std::vector<ImVec2>& points = scratch;
        points.clear();
        float column = -INFINITY;
        ImVec2 low, high;
        for (size_t i = 0; i < ring.size(); ++i) {
            const ImVec2 p = to_screen(-std::chrono::duration<double>(now - ring[i].timestamp).count(), ring[i].value);
            // Relies on the ring running from oldest to newest, so that samples of the same pixel
            // column are neighbours.
            if (std::floor(p.x) != column) {
                if (column != -INFINITY) {
                    points.push_back(low);
                    if (high.y != low.y) points.push_back(high);
                }
                column = std::floor(p.x);
                low = high = p;
            } else {
                // In screen coordinates the larger y is the lower value.
                if (p.y > low.y) low = p;
                if (p.y < high.y) high = p;
            }
        }
        if (column != -INFINITY) points.push_back(low);
        if (points.size() >= 2) draw->AddPolyline(points.data(), int(points.size()), colour, 0, 1.0f);
        const ImVec2 legend(a.x + 6.0f, a.y + 4.0f + float(l) * ImGui::GetTextLineHeight());
        draw->AddRectFilled(legend, ImVec2(legend.x + 8.0f, legend.y + 8.0f), colour);
        draw->AddText(ImVec2(legend.x + 12.0f, legend.y - 3.0f), text, lines[l].name->c_str());
    }
}

// Needs config_group to be set; the caller checks it.
void config_window(ProfilerConfig& config, DrawCache& cache) {
    // A group index left over from a longer list closes the window.
    if (*config.config_group >= config.groups.size()) {
        config.config_group.reset();
        return;
    }
    bool open = true;
    if (ImGui::Begin("Profiler Config", &open)) {
        for (size_t g = 0; g < config.groups.size(); ++g) {
            ImGui::PushID(static_cast<int>(g));
            // The explicit size keeps each entry as wide as its text, since a selectable otherwise
            // spans the row and the next could not sit beside it.
            if (ImGui::Selectable(config.groups[g].name.c_str(), g == *config.config_group, 0,
                                  ImGui::CalcTextSize(config.groups[g].name.c_str()))) {
                config.config_group = g;
            }
            ImGui::PopID();
            ImGui::SameLine();
        }
        // Fetched after the loop, so a click on another group takes effect in this same frame.
        GroupConfig& group = config.groups[*config.config_group];
        ImGui::SetNextItemWidth(120.0f);
        // Applies to all groups, as the capacity belongs to the cache. Existing rings are resized
        // at once, and 0 empties them and makes push drop samples.
        if (ImGui::InputScalar("Capacity:", ImGuiDataType_U64, &cache.capacity)) cache.resize();
        ImGui::Separator();
        ImGui::TextUnformatted("e notation");
        ImGui::SameLine();
        toggle_ui("e_notation", &group.e_notation);
        ImGui::Separator();
        ImGui::TextUnformatted("decimals:");
        ImGui::SameLine();
        const size_t zero = 0, ten = 10;
        ImGui::SetNextItemWidth(80.0f);
        // The U64 type reads and writes 8 bytes through these pointers, so decimals and the limits
        // must be 64 bits wide.
        ImGui::DragScalar("##decimals", ImGuiDataType_U64, &group.decimals, 0.1f, &zero, &ten);
        ImGui::SameLine();
        ImGui::TextUnformatted("filter:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120.0f);
        ImGui::InputText("##filter", &config.filter);
        ImGui::SameLine();
        // Only remembered here, because the names it should add depend on the filter and are
        // listed further down.
        const bool select_all = ImGui::Button("Select All");
        ImGui::SameLine();
        if (ImGui::Button("Clear")) group.selected.clear();
        ImGui::Separator();
        const std::vector<std::string> names = filtered_metric_names(cache, config.filter);
        // Counts all names, not just the filtered ones, so the columns keep their width while the
        // filter is typed: 25 names give 3 columns. The filtered list is never longer, so it fits.
        const int columns = static_cast<int>(cache.samples.size() / kNamesPerColumn + 1);
        if (select_all) group.selected.insert(names.begin(), names.end());
        if (!names.empty() && ImGui::BeginTable("metric_chooser", columns)) {
            const size_t rows = std::min(names.size(), kNamesPerColumn);
            for (size_t r = 0; r < rows; ++r) {
                ImGui::TableNextRow();
                for (int c = 0; c < columns; ++c) {
                    ImGui::TableSetColumnIndex(c);
                    // Names run down the columns: row 2 of column 1 shows name 12.
                    const size_t k = size_t(c) * kNamesPerColumn + r;
                    if (k >= names.size()) continue;
                    const bool chosen = group.selected.count(names[k]) != 0;
                    if (ImGui::Selectable(names[k].c_str(), chosen)) {
                        if (chosen) group.selected.erase(names[k]);
                        else group.selected.insert(names[k]);
                    }
                }
            }
            ImGui::EndTable();
        }
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
    if (!open) config.config_group.reset();
}

}  // namespace

// Once full, overwrites the oldest sample and moves head_ to the next oldest. With capacity 3, the
// fourth sample lands in slot 0 and head_ becomes 1, so the order is slots 1, 2, 0.
void SampleRing::push(const MetricSample& sample) {
    // A capacity of 0 drops the sample and avoids a modulo by zero.
    if (storage_.empty()) return;
    if (size_ == storage_.size()) {
        storage_[head_] = sample;
        head_ = (head_ + 1) % storage_.size();
        return;
    }
    storage_[(head_ + size_) % storage_.size()] = sample;
    ++size_;
}

// Keeps the newest samples: going from 5 to 3 copies samples 2 to 4. They are laid out from slot
// 0, which is why head_ restarts there.
void SampleRing::resize(size_t capacity) {
    const size_t keep = std::min(size_, capacity);
    std::vector<MetricSample> next(capacity);
    for (size_t i = 0; i < keep; ++i) next[i] = (*this)[size_ - keep + i];
    storage_ = std::move(next);
    head_ = 0;
    size_ = keep;
}

void DrawCache::resize() {
    for (auto& [name, ring] : samples) ring.resize(capacity);
}

// Empties the queue, creating a ring at the current capacity when a name first appears.
void DrawCache::drain(metrics::MetricsQueue& queue) {
    while (std::optional<metrics::CustomMetric> m = queue.pop()) {
        auto it = samples.find(m->path);
        if (it == samples.end()) it = samples.emplace(m->path, SampleRing(capacity)).first;
        it->second.push({m->timestamp, m->value});
    }
}

// The match is a case-sensitive substring search, and an empty filter lets every name through.
std::vector<std::string> filtered_metric_names(const DrawCache& cache, std::string_view filter) {
    std::vector<std::string> names;
    for (const auto& [name, ring] : cache.samples) {
        if (name.find(filter) != std::string::npos) names.push_back(name);
    }
    return names;
}

// Nothing is drained while the window is closed, as the early return comes first.
void profiler_ui_stats(velor_app::SystemContext& context) {
    ProfilerConfig& config = *context.world.resource_mut<ProfilerConfig>();
    if (!config.open) return;
    if (ImGui::GetCurrentContext() == nullptr) {
        velor_log::error(kProfilerLogTarget, "{}", kNoUiContext);
        return;
    }
    DrawCache& cache = *context.world.resource_mut<DrawCache>();
    cache.drain(metrics::get_or_init_metrics_cache(kMetricsQueueCapacity));
    // Read after the drain, so samples stamped on this clock before they were queued do not lie in
    // the future.
    const metrics::Clock::time_point now = metrics::Clock::now();
    static thread_local std::vector<ImVec2> scratch;  // plot points, reused across frames
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(600.0f, 400.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Profiler", &open)) {
        // Names vanish along with their samples and return with their next sample.
        if (ImGui::Button("Clear")) cache.samples.clear();
        ImGui::SameLine();
        // With no groups there is nothing to configure.
        ImGui::BeginDisabled(config.groups.empty());
        if (ImGui::Button("Config")) config.config_group = 0;
        ImGui::EndDisabled();
        for (size_t g = 0; g < config.groups.size(); ++g) {
            GroupConfig& group = config.groups[g];
            ImGui::PushID(static_cast<int>(g));
            if (ImGui::Selectable(group.name.c_str(), !group.collapsed, 0, ImGui::CalcTextSize(group.name.c_str()))) {
                group.collapsed = !group.collapsed;
            }
            ImGui::PopID();
            if (!group.collapsed && !group.selected.empty()) draw_plot(group, cache, now, scratch);
        }
    }
    ImGui::End();
    if (!open) config.open = false;
    // Runs after End, so the configuration is a window of its own rather than part of this one.
    if (config.config_group) config_window(config, cache);
}

// Sets up the queue and both resources even when profiling is disabled, so other code can still
// reach them; only the drawing system depends on the enabled flag.
void UiProfilerPlugin::build(velor_app::App& app) {
    metrics::get_or_init_metrics_cache(kMetricsQueueCapacity);
    velor_app::World& world = app.world();
    app.add_plugin_if_not(std::make_unique<UiContextPlugin>());
    world.init_resource<DrawCache>();
    world.init_resource<ProfilerConfig>();
    if (!korvane_profiler::runtime_state::PROFILER().enabled) return;
    app.add_system(kUiPassSchedule, velor_app::kDefaultSet, "ui::profiler_ui_stats", profiler_ui_stats);
}

}  // namespace render_toolkit::ui
