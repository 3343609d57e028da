/*
 * Shows log records in an editor panel with a minimum level, a search text and selectable, wrapped
 * rows. Each frame, draw moves what the shared queue holds into a fixed-size history, draws the
 * top bar, then draws the rows in view and handles the selection. Panels work on one
 * LogPanelState: filtered holds positions in the history, so code that drops or hides entries must
 * update filtered and reset the list with it. The selection refers to entries by sequence number
 * instead, which stays valid while positions shift.
 */
#include "korvane_editor/log/log_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/icons.hpp"
#include "korvane_editor/log/log_plugin.hpp"
#include "korvane_editor/required_resource.hpp"
#include "korvane_editor/style.hpp"
#include "korvane_editor/toggle_switch.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::log {

using velor_log::Level;

// Appends behind the newest entry; with 4 slots, head_ 3 and count_ 2 the entry goes to slot (3 +
// 2) % 4 = 1. A full history is fatal rather than overwritten, because dropping the oldest entry
// shifts the positions held in LogPanelState::filtered, and the caller has to correct those.
void LogHistory::push_back(PanelLogEntry entry) {
    if (full()) velor_utils::fatal("log history pushed while full");
    slots_[(head_ + count_) % slots_.size()] = std::move(entry);
    ++count_;
}

void LogHistory::pop_front() {
    if (count_ == 0) return;
    // Puts an empty entry in the slot so that the old one's strings are not held until the slot is
    // used again.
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

// level is the lowest one let through, an empty search matches everything, and the match is
// case-sensitive. Message and fields are searched apart, so with message "load" and fields "id=3"
// the search "load id" finds nothing although the row reads "load id=3".
bool passes_filter(const LogRecord& record, Level level, std::string_view search) {
    if (record.level < level) return false;
    if (search.empty()) return true;
    return record.message.find(search) != std::string::npos || record.fields.find(search) != std::string::npos;
}

void drain_queue(LogPanelState& state, const PanelQueue& queue) {
    while (std::optional<LogRecord> record = queue.pop()) {
        if (state.entries.full()) {
            state.entries.pop_front();
            // The oldest entry leaves position 0, so its row goes and the others move down by one:
            // {0, 2, 5} becomes {2, 5} and then {1, 4}. Popping first matters, since a 0 left in
            // place would wrap around when decremented.
            if (!state.filtered.empty() && state.filtered.front() == 0) state.filtered.pop_front();
            for (uint32_t& index : state.filtered) --index;
            state.list.reset();
        }
        if (passes_filter(*record, state.level, state.search)) {
            // The size before the push is the position the entry is about to take; this has to
            // follow the eviction above, which changes it.
            state.filtered.push_back(static_cast<uint32_t>(state.entries.size()));
        }
        PanelLogEntry entry;
        entry.text = entry_text(*record);
        entry.level_label = level_label(record->level);
        entry.sequence = state.next_sequence++;
        entry.record = std::move(*record);
        state.entries.push_back(std::move(entry));
    }
}

// Needed after a change of level or search. Walking from the oldest entry keeps filtered
// ascending, which drain_queue relies on when it looks for position 0 at the front.
void refilter(LogPanelState& state) {
    state.filtered.clear();
    for (size_t i = 0; i < state.entries.size(); ++i) {
        if (passes_filter(state.entries[i].record, state.level, state.search)) {
            state.filtered.push_back(static_cast<uint32_t>(i));
        }
    }
    state.list.reset();
}

// next_sequence runs on, so later entries do not reuse the numbers of cleared ones. Records still
// in the queue are untouched and appear at the next drain.
void clear_history(LogPanelState& state) {
    state.entries.clear();
    state.filtered.clear();
    state.list.reset();
    state.selection.clear();
}

// Goes through filtered, so entries hidden by the level or search are left out even when they lie
// between the selection's ends. The newline depends on first, not on out being empty, so an empty
// piece at the start would still get its line break.
std::string selected_text(const LogPanelState& state) {
    std::string out;
    bool first = true;
    for (const uint32_t index : state.filtered) {
        const PanelLogEntry& entry = state.entries[index];
        const auto range = state.selection.range_in(entry.sequence, entry.text.size());
        if (!range) continue;
        if (!first) out += '\n';
        first = false;
        out.append(entry.text, range->first, range->second - range->first);
    }
    return out;
}

void LogPanel::on_register(velor_app::App& app) {
    add_panel::register_add_panel<LogPanel>(app, "Log", false);
    // The history allocates its room once: built in place, never moved.
    if (!app.world().has_resource<LogPanelState>()) app.world().emplace_resource<LogPanelState>();
}

void LogPanel::draw_raw(const Rect& area, view::ViewDrawContext& context) {
    const style::EditorStyle editor_style =
        required_resource<style::EditorStyle>(context.world, style::kEditorStyleType);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, area.max_y),
                                              style::to_imgui_u32(editor_style.panel_fill));
    const float margin = view::frame_margin(editor_style.panel_margin);
    style::push_widget_text_colors({editor_style.neutral_1, editor_style.neutral_2, editor_style.neutral_3,
                                    editor_style.neutral_4, editor_style.neutral_5});
    const Rect inner{area.min_x + margin, area.min_y + margin, area.max_x - margin, area.max_y - margin};
    ImGui::SetCursorScreenPos(ImVec2(inner.min_x, inner.min_y));
    // The widgets inside use fixed labels such as "##search"; the view's id keeps two log panels
    // from sharing ImGui ids.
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

// A vertical line of the separator colour down the bar's height, in a slot as
// wide as a "|" of the body text: the widgets after it keep their places.
void bar_separator() {
    const float width = ImGui::CalcTextSize("|").x;
    const float height = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    const float x = std::floor(at.x + width * 0.5f);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, at.y), ImVec2(x + 1.0f, at.y + height),
                                              ImGui::GetColorU32(ImGuiCol_Separator));
}

void draw_top_bar(LogPanelState& state, const Rect& area) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Error Pause");
    ImGui::SameLine();
    toggle_ui("##error_pause", &state.error_pause);
    ImGui::SameLine();
    bar_separator();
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
    bar_separator();
    ImGui::SameLine();
    if (ImGui::Button("Clear")) clear_history(state);
    // Right to left: the magnifier at the right edge, the field before it.
    const std::string magnifier = icons::drawable_text("\xF0\x9F\x94\x8D");
    const float icon_width = ImGui::CalcTextSize(magnifier.c_str()).x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine();
    const float field_left = ImGui::GetCursorScreenPos().x;
    // What is left up to the icon, but at least 40: with the right edge at 800, an icon of 16,
    // spacing 8 and the field starting at 400 it is 376 wide.
    const float field_width = std::max(40.0f, area.max_x - icon_width - spacing - field_left);
    ImGui::SetNextItemWidth(field_width);
    if (ImGui::InputText("##search", &state.search)) refilter(state);
    ImGui::SameLine();
    ImGui::TextUnformatted(magnifier.c_str());
}

// One row's text, laid out in its own wrapped lines at the cursor: the
// selection's highlight under it, a press starting a selection in it, a
// drag moving the selection's focus over it.
void draw_row_text(LogPanelState& state, const PanelLogEntry& entry, ImU32 color, bool first_visible,
                   bool last_visible) {
    ImFont& font = *ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float line_height = ImGui::GetTextLineHeight();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    std::vector<TextLine>& lines = state.list.lines;
    wrap_text(font, size, entry.text, width, lines);
    const float height = line_height * static_cast<float>(lines.size());
    ImGui::InvisibleButton("text", ImVec2(width, height));
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    auto hit = [&]() {
        const float row = std::floor((pointer.y - origin.y) / line_height);
        const size_t line = static_cast<size_t>(std::clamp(row, 0.0f, static_cast<float>(lines.size() - 1)));
        return TextPoint{entry.sequence, byte_at(font, size, entry.text, lines[line], pointer.x - origin.x)};
    };
    TextSelection& selection = state.selection;
    if (ImGui::IsItemActivated()) {
        selection.anchor = selection.focus = hit();
        selection.dragging = true;
    } else if (selection.dragging) {
        // Above the first visible row or below the last, the focus stops at that row's edge.
        if (pointer.y >= origin.y && pointer.y < origin.y + height) {
            selection.focus = hit();
        } else if (first_visible && pointer.y < origin.y) {
            selection.focus = TextPoint{entry.sequence, 0};
        } else if (last_visible && pointer.y >= origin.y + height) {
            selection.focus = TextPoint{entry.sequence, entry.text.size()};
        }
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const auto range = selection.range_in(entry.sequence, entry.text.size());
    const char* base = entry.text.data();
    for (size_t k = 0; k < lines.size(); ++k) {
        const TextLine& line = lines[k];
        const float y = origin.y + line_height * static_cast<float>(k);
        // Ranges are half-open byte offsets into the whole text, cut to each line: a selection of
        // 5 to 14 over a line of 10 to 20 highlights 10 to 14, and one ending at 10 leaves that
        // line alone.
        if (range && range->first < line.end && range->second > line.begin) {
            const size_t from = std::max(range->first, line.begin), to = std::min(range->second, line.end);
            const float x0 = font.CalcTextSizeA(size, FLT_MAX, 0.0f, base + line.begin, base + from).x;
            const float x1 = font.CalcTextSizeA(size, FLT_MAX, 0.0f, base + line.begin, base + to).x;
            painter->AddRectFilled(ImVec2(origin.x + x0, y), ImVec2(origin.x + x1, y + line_height),
                                   ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
        }
        painter->AddText(&font, size, ImVec2(origin.x, y), color, base + line.begin, base + line.end);
    }
}

// Draws only the rows in view and puts one empty block in place of those above and one for those
// below, so the scroll range stays that of the full list. Rows wrap, so heights differ: a height
// of 0 means not yet measured and counts as one text line until the row is drawn.
void draw_rows(LogPanelState& state, const style::EditorStyle& editor_style) {
    VirtualList& list = state.list;
    const float width = ImGui::GetContentRegionAvail().x;
    // A new width wraps the text differently, so the old heights no longer hold.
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
    // ImGui adds the item spacing after the block, so it is taken off here: rows totalling 51 with
    // spacing 4 need a block of 47 to move the cursor by 51.
    if (y > 0.0f) ImGui::Dummy(ImVec2(1.0f, y - ImGui::GetStyle().ItemSpacing.y));
    const ImU32 text_color = style::to_imgui_u32(editor_style.neutral_1);
    const size_t first_row = row;
    for (; row < rows && origin + y < bottom; ++row) {
        const PanelLogEntry& entry = state.entries[state.filtered[row]];
        const float before = ImGui::GetCursorPosY();
        ImGui::PushID(static_cast<int>(row));
        ImGui::TextColored(style::to_imgui(level_color(editor_style, entry.record.level)), "%s",
                           entry.level_label.c_str());
        ImGui::SameLine();
        const float h_estimate = list.heights[row] > 0.0f ? list.heights[row] : fallback;
        // Has to be known before the row is drawn, so it rests on the last measured height or the
        // one-line guess.
        const bool last = row + 1 == rows || origin + y + h_estimate >= bottom;
        draw_row_text(state, entry, text_color, row == first_row, last);
        ImGui::PopID();
        const float h = ImGui::GetCursorPosY() - before;
        // The cursor's advance includes the spacing, as the fallback does, so both add up alike.
        list.heights[row] = h;
        y += h;
    }
    float rest = 0.0f;
    for (size_t k = row; k < rows; ++k) rest += list.heights[k] > 0.0f ? list.heights[k] : fallback;
    if (rest > 0.0f) ImGui::Dummy(ImVec2(1.0f, rest - ImGui::GetStyle().ItemSpacing.y));
}

// A press outside every row's text drops the selection, the release ends a
// drag, and Ctrl+C copies what is selected.
void selection_input(LogPanelState& state) {
    // Called after the rows, so in the frame of the release draw_row_text can still move the focus
    // before dragging ends.
    TextSelection& selection = state.selection;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) selection.dragging = false;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered()) {
        selection.clear();
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl && ImGui::IsWindowFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false) &&
        !selection.empty()) {
        ImGui::SetClipboardText(selected_text(state).c_str());
    }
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
    const uint64_t seen = state->next_sequence;
    // At least 1, because ImGui reads a child size of 0 or less as a request to fill the remaining
    // space.
    const ImVec2 size(std::max(1.0f, area.max_x - cursor.x), std::max(1.0f, area.max_y - cursor.y));
    for (size_t i = state->entries.size(); i-- > 0 && state->entries[i].sequence >= seen;) {
        style::note_text(context.world, state->entries[i].text);
    }
    if (ImGui::BeginChild("log_list", size, false, ImGuiWindowFlags_NoBackground)) {
        // Read before the rows are added: a view already at the end follows new rows, one scrolled
        // up stays where it is.
        const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
        draw_rows(*state, editor_style);
        selection_input(*state);
        if (at_bottom) ImGui::SetScrollHereY(1.0f);
    }
    // Must be called whatever BeginChild returned.
    ImGui::EndChild();
}

}  // namespace korvane_editor::log
