/*
 * Draws a horizontal bar whose value can be dragged, or typed after a double click. Each call to
 * show first looks for an edit state under the bar's id: if there is one, a text field takes the
 * bar's place and the call returns early. Otherwise it reserves the bar's area, applies the mouse
 * input to the value and then draws. The edit states live in a function-local static map, so they
 * outlast the widget object, which may be rebuilt each frame.
 */
#include "render_toolkit/ui/draggable_progress_bar.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace render_toolkit::ui {

namespace {

constexpr ImU32 kInactiveFill = IM_COL32(80, 80, 80, 255);

// The edit text per editing bar (keyed by the bar's edit id): the widget's
// temporary memory; an entry exists exactly while the bar is edited.
struct EditState {
    std::array<char, 64> text{};
    bool focus = true;
};
std::unordered_map<ImGuiID, EditState>& edits() {
    static std::unordered_map<ImGuiID, EditState> state;
    return state;
}

// Seeding the hash with the bar's own id gives the edit field a separate id that is the same every
// frame.
ImGuiID edit_id(ImGuiID base) { return ImHashStr("edit", 0, base); }

bool finite_range(float min, float max) { return std::isfinite(min) && std::isfinite(max); }

// Trims spaces and tabs, then requires the number to use up all the rest: " 1.5 " gives 1.5, while
// "1.5x", "+2" and blank text give nullopt.
std::optional<float> parse_float(const char* text) {
    const std::string_view s(text);
    const size_t begin = s.find_first_not_of(" \t");
    const size_t end = s.find_last_not_of(" \t");
    if (begin == std::string_view::npos) return std::nullopt;
    float value = 0.0f;
    const auto [ptr, error] = std::from_chars(s.data() + begin, s.data() + end + 1, value);
    if (error != std::errc() || ptr != s.data() + end + 1) return std::nullopt;
    return value;
}

// The false turns off key repeat, so a held key counts once.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

}  // namespace

std::string progress_bar_tooltip(float value, float min, float max) {
    return fmt::format(fmt::runtime(kProgressBarTooltip), value, min, max);
}

bool progress_bar_editing(ImGuiID id) { return edits().count(edit_id(id)) != 0; }

Response DraggableProgressBar::show() {
    // Without an id, the bar's place in its window names it (the same every frame).
    const ImVec2 place = ImGui::GetCursorPos();
    const ImGuiID base = id.value_or(ImGui::GetID(fmt::format("progress_bar@{},{}", place.x, place.y).c_str()));
    const ImGuiID editing_id = edit_id(base);
    const float width = desired_width.value_or(std::min(ImGui::GetContentRegionAvail().x, kDefaultMaxWidth));
    const float height = ImGui::GetFrameHeight();
    Response response;

    // The state is looked up before anything is drawn, so the bar and its text field are not both
    // submitted in one frame.
    if (auto it = edits().find(editing_id); it != edits().end()) {
        EditState& edit = it->second;
        ImGui::PushID(static_cast<int>(editing_id));
        ImGui::SetNextItemWidth(width);
        // Focus is requested on the first frame only; asking again each frame would keep pulling
        // it back to this field.
        if (edit.focus) {
            ImGui::SetKeyboardFocusHere();
            edit.focus = false;
        }
        // The field reverts its text on Escape; Enter wins over Escape, so keep the text it had.
        const std::array<char, 64> before = edit.text;
        ImGui::InputText("text", edit.text.data(), edit.text.size(), ImGuiInputTextFlags_AutoSelectAll);
        response.hovered = ImGui::IsItemHovered();
        // Needs the field's hover state, so it has to come after InputText.
        const bool clicked_outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !response.hovered;
        ImGui::PopID();
        if (key_pressed(ImGuiKey_Enter)) {
            const char* text = key_pressed(ImGuiKey_Escape) ? before.data() : edit.text.data();
            // Text that does not parse leaves the value and changed alone, but the edit still
            // ends.
            if (const std::optional<float> typed = parse_float(text)) {
                value = finite_range(min, max) ? std::clamp(*typed, min, max) : *typed;
                response.changed = true;
            }
            // This invalidates edit and the text pointer into it, so the text is parsed first.
            edits().erase(it);
        } else if (key_pressed(ImGuiKey_Escape) || clicked_outside) {
            edits().erase(it);
        }
        return response;
    }

    // Read before the button, which moves the cursor on.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(base));
    ImGui::InvisibleButton("bar", ImVec2(width, height));
    ImGui::PopID();
    // A clipped bar has already reserved its space, so the layout holds and the rest can be
    // skipped. Its value is not clamped in that case.
    if (!ImGui::IsItemVisible()) return response;
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    response.hovered = hovered;

    float t = 0.0f;
    if (finite_range(min, max)) {
        // Requires min <= max. Pulling an outside value into the range does not set changed.
        value = std::clamp(value, min, max);
        // An empty range would divide by zero, so it shows as an empty bar.
        t = max == min ? 0.0f : (value - min) / (max - min);
    } else {
        // Without finite limits the bar pictures -1 to 1: a value of 0.5 fills 0.75 of it.
        t = (value + 1.0f) / 2.0f;
    }
    t = std::clamp(t, 0.0f, 1.0f);

    if (interactive) {
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            EditState edit;
            // One byte is held back so that the zero-initialised array stays terminated even when
            // the text is cut.
            fmt::format_to_n(edit.text.data(), edit.text.size() - 1, "{:.3f}", value);
            // The lookup for this frame is already past, so the text field appears on the next
            // call.
            edits().emplace(editing_id, edit);
        } else if (active && ImGui::GetIO().MouseDelta.x != 0.0f) {
            const float movement = ImGui::GetIO().MouseDelta.x;
            float step = 0.0f;
            if (finite_range(min, max)) {
                // Dragging across the full width covers the full range: with 0 to 10 on 200
                // pixels, 20 pixels move the value by 1.
                step = (max - min) * movement / width;
            } else if (std::fabs(value) <= 1.0f) {
                // Matches the -1 to 1 picture above, so the fill edge follows the mouse at speed
                // 1; beyond that span a fixed 0.01 per pixel applies.
                step = 2.0f * movement / width;
            } else {
                step = movement * 0.01f;
            }
            step *= (ImGui::GetIO().KeyShift ? 0.1f : 1.0f) * speed;
            value += step;
            if (finite_range(min, max)) value = std::clamp(value, min, max);
            response.changed = true;
        }
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 corner(origin.x + width, origin.y + height);
    const ImGuiCol background = !interactive ? ImGuiCol_FrameBg
                                : active     ? ImGuiCol_FrameBgActive
                                : hovered    ? ImGuiCol_FrameBgHovered
                                             : ImGuiCol_FrameBg;
    const float rounding = ImGui::GetStyle().FrameRounding;
    draw->AddRectFilled(origin, corner, ImGui::GetColorU32(background), rounding);
    if (t > 0.0f) {
        // An explicit fill colour wins over both defaults.
        const ImU32 colour = fill ? *fill : interactive ? ImGui::GetColorU32(ImGuiCol_TextSelectedBg) : kInactiveFill;
        draw->AddRectFilled(origin, ImVec2(origin.x + width * t, corner.y), colour, rounding);
    }
    if (text) {
        ImFont* font = ImGui::GetFont();
        const ImVec2 size = font->CalcTextSizeA(kProgressBarFontSize, FLT_MAX, 0.0f, text->c_str());
        draw->AddText(font, kProgressBarFontSize,
                      ImVec2(origin.x + (width - size.x) / 2.0f, origin.y + (height - size.y) / 2.0f),
                      ImGui::GetColorU32(ImGuiCol_Text), text->c_str());
    }
    if (interactive && hovered) {
        const std::string tip = progress_bar_tooltip(value, min, max);
        // Passing the text through "%s" keeps a percent sign in it from being read as a format.
        ImGui::SetTooltip("%s", tip.c_str());
    }
    return response;
}

}  // namespace render_toolkit::ui
