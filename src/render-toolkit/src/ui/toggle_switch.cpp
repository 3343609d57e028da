/*
 * Draws an on/off switch as a rounded track with a sliding knob, and flips the caller's bool
 * before drawing, so the frame of the click already shows the new state.
 */
#include "render_toolkit/ui/toggle_switch.hpp"

#include <imgui.h>

namespace render_toolkit::ui {

bool toggle_ui(const char* id, bool* value) {
    const float height = ImGui::GetFrameHeight();
    const float width = height * 1.8f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, height));
    if (clicked) *value = !*value;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 track = ImGui::GetColorU32(*value ? ImGuiCol_ButtonActive : ImGuiCol_FrameBg);
    draw->AddRectFilled(p, ImVec2(p.x + width, p.y + height), track, height * 0.5f);
    const float r = height * 0.5f - 2.0f;
    // With a height of 20 the width is 36 and r is 8: the centre lies 10 from the left edge when
    // off and 26 when on.
    const float cx = *value ? p.x + width - r - 2.0f : p.x + r + 2.0f;
    draw->AddCircleFilled(ImVec2(cx, p.y + height * 0.5f), r, ImGui::GetColorU32(ImGuiCol_Text));
    return clicked;
}

}  // namespace render_toolkit::ui
