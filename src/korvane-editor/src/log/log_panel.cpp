#include "korvane_editor/log/log_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <array>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/log/log_plugin.hpp"
#include "korvane_editor/style.hpp"
#include "korvane_editor/toggle_switch.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::log {

using velor_log::Level;

void LogHistory::push_back(PanelLogEntry entry) {
    if (full()) velor_utils::fatal("log history pushed while full");
    slots_[(head_ + count_) % slots_.size()] = std::move(entry);
    ++count_;
}

void LogHistory::pop_front() {
    if (count_ == 0) return;
    slots_[head_] = PanelLogEntry{};
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

void LogHistory::clear() {
    while (count_ != 0) pop_front();
    head_ = 0;
}

std::string level_label(Level level) { return fmt::format("{:>6}", velor_log::level_text(level)); }

std::string level_debug(Level level) {
    static constexpr std::array<std::string_view, 5> kNames = {"Trace", "Debug", "Info", "Warn", "Error"};
    return fmt::format("Level({})", kNames[static_cast<size_t>(level) % kNames.size()]);
}

std::string entry_text(const LogRecord& record) {
    if (record.fields.empty()) return record.message;
    if (record.message.empty()) return record.fields;
    return record.message + " " + record.fields;
}

bool passes_filter(const LogRecord& record, Level level, std::string_view search) {
    if (record.level < level) return false;
    if (search.empty()) return true;
    return record.message.find(search) != std::string::npos || record.fields.find(search) != std::string::npos;
}

void drain_queue(LogPanelState& state, const PanelQueue& queue) {
    while (std::optional<LogRecord> record = queue.pop()) {
        if (state.entries.full()) {
            state.entries.pop_front();
            if (!state.filtered.empty() && state.filtered.front() == 0) state.filtered.pop_front();
            for (uint32_t& index : state.filtered) --index;
            state.list.reset();
        }
        if (passes_filter(*record, state.level, state.search)) {
            state.filtered.push_back(static_cast<uint32_t>(state.entries.size()));
        }
        PanelLogEntry entry;
        entry.text = entry_text(*record);
        entry.level_label = level_label(record->level);
        entry.record = std::move(*record);
        state.entries.push_back(std::move(entry));
    }
}

void refilter(LogPanelState& state) {
    state.filtered.clear();
    for (size_t i = 0; i < state.entries.size(); ++i) {
        if (passes_filter(state.entries[i].record, state.level, state.search)) {
            state.filtered.push_back(static_cast<uint32_t>(i));
        }
    }
    state.list.reset();
}

void clear_history(LogPanelState& state) {
    state.entries.clear();
    state.filtered.clear();
    state.list.reset();
}

void LogPanel::on_register(velor_app::App& app) {
    add_panel::register_add_panel<LogPanel>(app, "Log", false);
    // The history allocates its room once: built in place, never moved.
    if (!app.world().has_resource<LogPanelState>()) app.world().emplace_resource<LogPanelState>();
}

void LogPanel::draw_raw(const Rect& area, view::ViewDrawContext& context) {
    const style::EditorStyle* found = context.world.resource<style::EditorStyle>();
    if (found == nullptr) velor_utils::fatal("missing resource korvane_editor::style::EditorStyle");
    const style::EditorStyle editor_style = *found;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, area.max_y),
                                              style::to_imgui_u32(editor_style.panel_fill));
    const float margin = view::frame_margin(editor_style.panel_margin);
    style::push_widget_text_colors({editor_style.neutral_1, editor_style.neutral_2, editor_style.neutral_3,
                                    editor_style.neutral_4, editor_style.neutral_5});
    const Rect inner{area.min_x + margin, area.min_y + margin, area.max_x - margin, area.max_y - margin};
    ImGui::SetCursorScreenPos(ImVec2(inner.min_x, inner.min_y));
    ImGui::PushID(static_cast<int>(context.id.value()));
    ImGui::BeginGroup();
    draw(inner, context);
    ImGui::EndGroup();
    ImGui::PopID();
    style::pop_widget_text_colors();
}

namespace {

style::Color32 level_color(const style::EditorStyle& s, Level level) {
    switch (level) {
        case Level::Error: return s.log_error_color;
        case Level::Warn: return s.log_warn_color;
        case Level::Info: return s.log_info_color;
        case Level::Debug: return s.log_debug_color;
        case Level::Trace: return s.log_trace_color;
    }
    return s.log_info_color;
}

void draw_top_bar(LogPanelState& state, const Rect& area) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Error Pause");
    ImGui::SameLine();
    toggle_ui("##error_pause", &state.error_pause);
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    Level chosen = state.level;
    ImGui::SetNextItemWidth(110.0f);
    if (ImGui::BeginCombo("##level", level_debug(state.level).c_str())) {
        static constexpr std::array<Level, 5> kOrder = {Level::Error, Level::Warn, Level::Info, Level::Debug,
                                                        Level::Trace};
        for (const Level level : kOrder) {
            if (ImGui::Selectable(std::string(velor_log::level_text(level)).c_str(), level == chosen)) chosen = level;
        }
        ImGui::EndCombo();
    }
    if (chosen != state.level) {
        state.level = chosen;
        refilter(state);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    if (ImGui::Button("Clear")) clear_history(state);
    // Right to left: the magnifier at the right edge, the field before it.
    const char* magnifier = "\xF0\x9F\x94\x8D";
    const float icon_width = ImGui::CalcTextSize(magnifier).x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine();
    const float field_left = ImGui::GetCursorScreenPos().x;
    const float field_width = std::max(40.0f, area.max_x - icon_width - spacing - field_left);
    ImGui::SetNextItemWidth(field_width);
    if (ImGui::InputText("##search", &state.search)) refilter(state);
    ImGui::SameLine();
    ImGui::TextUnformatted(magnifier);
}

void draw_rows(LogPanelState& state, const style::EditorStyle& editor_style) {
    VirtualList& list = state.list;
    const float width = ImGui::GetContentRegionAvail().x;
    if (list.width != width) list.reset();
    list.width = width;
    list.heights.resize(state.filtered.size(), 0.0f);
    const float fallback = ImGui::GetTextLineHeightWithSpacing();
    const float top = ImGui::GetScrollY();
    const float bottom = top + ImGui::GetWindowHeight();
    const float origin = ImGui::GetCursorPosY();
    float y = 0.0f;
    size_t row = 0;
    const size_t rows = state.filtered.size();
    for (; row < rows; ++row) {
        const float h = list.heights[row] > 0.0f ? list.heights[row] : fallback;
        if (origin + y + h > top) break;
        y += h;
    }
    if (y > 0.0f) ImGui::Dummy(ImVec2(1.0f, y - ImGui::GetStyle().ItemSpacing.y));
    const ImVec4 text_color = style::to_imgui(editor_style.neutral_1);
    for (; row < rows && origin + y < bottom; ++row) {
        const PanelLogEntry& entry = state.entries[state.filtered[row]];
        const float before = ImGui::GetCursorPosY();
        ImGui::PushID(static_cast<int>(row));
        ImGui::TextColored(style::to_imgui(level_color(editor_style, entry.record.level)), "%s",
                           entry.level_label.c_str());
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, text_color);
        ImGui::TextWrapped("%s", entry.text.c_str());
        ImGui::PopStyleColor();
        ImGui::PopID();
        const float h = ImGui::GetCursorPosY() - before;
        list.heights[row] = h;
        y += h;
    }
    float rest = 0.0f;
    for (size_t k = row; k < rows; ++k) rest += list.heights[k] > 0.0f ? list.heights[k] : fallback;
    if (rest > 0.0f) ImGui::Dummy(ImVec2(1.0f, rest - ImGui::GetStyle().ItemSpacing.y));
}

}  // namespace

void LogPanel::draw(const Rect& area, view::ViewDrawContext& context) {
    const style::EditorStyle* found_style = context.world.resource<style::EditorStyle>();
    const AppLogResource* app_log = context.world.resource<AppLogResource>();
    LogPanelState* state = context.world.resource_mut<LogPanelState>();
    if (found_style == nullptr || app_log == nullptr || state == nullptr) {
        velor_utils::fatal("the log view needs EditorStyle, AppLogResource and LogPanelState");
    }
    const style::EditorStyle editor_style = *found_style;
    const PanelQueue queue = app_log->queue;
    drain_queue(*state, queue);

    draw_top_bar(*state, area);
    ImGui::Separator();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(1.0f, area.max_x - cursor.x), std::max(1.0f, area.max_y - cursor.y));
    if (ImGui::BeginChild("log_list", size, false, ImGuiWindowFlags_NoBackground)) {
        const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
        draw_rows(*state, editor_style);
        if (at_bottom) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
}

}  // namespace korvane_editor::log
