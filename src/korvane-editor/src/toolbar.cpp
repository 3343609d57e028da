/*
 * Keeps the toolbar's items by group and draws them as a vertical strip at the left of an area.
 * EditorToolbarRegistry::draw paints the background, opens a child region, lets the items draw
 * themselves and adds a button for restoring the layout, whose click it returns for the caller to
 * act on. Items draw their buttons with tool_button, which takes its size from a shared variable
 * that the strip sets for the time of the drawing.
 */
#include "korvane_editor/toolbar.hpp"

#include <imgui.h>

#include "korvane_editor/editor.hpp"
#include "korvane_editor/icons.hpp"
#include "korvane_editor/required_resource.hpp"

namespace korvane_editor::toolbar {

namespace {
// The side of a tool button; the strip sets it to the style's toolbar width.
float g_button_side = 20.0f;
}  // namespace

bool EditorToolbarRegistry::contains(std::string_view id) const {
    for (const ToolbarGroupSlot& slot : groups) {
        for (const auto& item : slot.items) {
            if (item->id() == id) return true;
        }
    }
    return false;
}

// Groups stand in the order in which their first item arrived, and items in the order they were
// added. The item must not be null, and ids are not compared here; contains answers that question.
void EditorToolbarRegistry::add(std::unique_ptr<EditorToolbarItem> item) {
    for (ToolbarGroupSlot& slot : groups) {
        if (slot.group == item->group()) {
            slot.items.push_back(std::move(item));
            return;
        }
    }
    ToolbarGroupSlot slot;
    // Read before the item is moved into the slot, after which the pointer is empty.
    slot.group = item->group();
    slot.items.push_back(std::move(item));
    groups.push_back(std::move(slot));
}

float strip_width(const style::EditorStyle& style) { return style.toolbar_width + 2.0f * style.toolbar_margin; }

bool tool_button(bool selected, const char* text, const char* hover) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, selected ? 1.0f : 0.0f);
    // An unselected button has no fill of its own, so the panel shows through until it is hovered
    // or pressed.
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? style.Colors[ImGuiCol_Header] : ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::Button(icons::drawable_text(text).c_str(), ImVec2(g_button_side, g_button_side));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (hover != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

bool just_pressed(const velor_app::World& world, render_toolkit::KeyCode key) {
    return required_resource<render_toolkit::Keys>(world, "render_toolkit::Keys").just_pressed(key);
}

void draw_groups(const std::vector<ToolbarGroupSlot>& groups, velor_app::World& world) {
    bool first = true;
    for (const ToolbarGroupSlot& slot : groups) {
        // Lines go between groups only, with none above the first.
        if (!first) ImGui::Separator();
        first = false;
        for (const auto& item : slot.items) {
            ImGui::PushID("editor_toolbar_item");
            // Passed as a begin and end pair, so the id needs no terminator. Equal widget labels
            // in different items do not clash.
            ImGui::PushID(item->id().data(), item->id().data() + item->id().size());
            ImGui::BeginGroup();
            item->draw(world);
            ImGui::EndGroup();
            ImGui::PopID();
            ImGui::PopID();
        }
    }
}

bool EditorToolbarRegistry::draw(const Rect& area, velor_app::World& world) const {
    if (!visible) return false;
    const style::EditorStyle s = required_resource<style::EditorStyle>(world, style::kEditorStyleType);
    const float width = strip_width(s);
    const Rect strip{area.min_x, area.min_y, area.min_x + width, area.max_y};
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(ImVec2(strip.min_x, strip.min_y), ImVec2(strip.max_x, strip.max_y),
                           style::to_imgui_u32(s.panel_fill));
    bool restore = false;
    const float margin = s.toolbar_margin;
    ImGui::SetCursorScreenPos(ImVec2(strip.min_x + margin, strip.min_y + margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    if (ImGui::BeginChild("editor_toolbar", ImVec2(s.toolbar_width, std::max(1.0f, strip.height() - 2.0f * margin)),
                          false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar)) {
        // Saved and put back, so that tool_button has its former size again outside the strip.
        const float saved_side = g_button_side;
        g_button_side = s.toolbar_width;
        ImGui::SetWindowFontScale(s.extra_size / std::max(1.0f, ImGui::GetFontSize()));
        draw_groups(groups, world);
        if (!groups.empty()) ImGui::Separator();
        restore = tool_button(false, "\xE2\x86\xB6", kRestoreLayoutHover.data());
        g_button_side = saved_side;
    }
    // Dear ImGui wants EndChild even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    const float x = strip.max_x - s.separator_width / 2.0f;
    painter->AddLine(ImVec2(x, strip.min_y), ImVec2(x, strip.max_y), style::to_imgui_u32(s.separator_color),
                     s.separator_width);
    return restore;
}

void PlaybackToolbarItem::draw(velor_app::World& world) {
    using render_toolkit::KeyCode;
    const Editor& editor = required_resource<Editor>(world, kEditorType);
    if (tool_button(editor.play_state == PlayState::Playing, "\xE2\x96\xB6")) {
        editor::EditorApp::invert_play_state(world);
    }
    // A space typed into a text field is text, not a pause.
    const bool keys_free = !ImGui::GetIO().WantTextInput;
    // Read again, because the play button above may just have changed the editor's state.
    const bool paused = world.resource<Editor>()->paused;
    // The button stands left of the ||, so it is drawn on each pass, key press or not. A click and
    // a key press in the same frame invert the state once, not twice.
    if (tool_button(paused, "\xE2\x8F\xB8", "Space") || (keys_free && just_pressed(world, KeyCode::Space))) {
        editor::EditorApp::invert_pause_state(world);
    }
    if (tool_button(false, "\xE2\x8F\xAD", "F10") || (keys_free && just_pressed(world, KeyCode::F10))) {
        (void)editor::EditorApp::next_frame(world);
    }
}

}  // namespace korvane_editor::toolbar
