/*
 * Draws an on/off switch with a sliding knob as a Dear ImGui item. toggle_ui flips the caller's
 * value on a click, then asks animate for the knob position kept for that widget and paints with
 * it.
 */
#include "korvane_editor/toggle_switch.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvane_editor {

namespace {

// The knob's animation per widget id: 0 off, 1 on, moving at the toolkit's
// standard pace (a full swing in 0.1 s).
float animate(ImGuiID id, bool on) {
    struct Animation {
        float t;
        int frame;
    };
    // Ids are unique only within one context, so each context has its own table.
    static std::unordered_map<ImGuiContext*, std::unordered_map<ImGuiID, Animation>> per_context;
    auto& table = per_context[ImGui::GetCurrentContext()];
    const float target = on ? 1.0f : 0.0f;
    // A switch seen for the first time starts at its target and does not slide in.
    auto [it, inserted] = table.try_emplace(id, Animation{target, ImGui::GetFrameCount()});
    Animation& a = it->second;
    // Moves at most once per frame, even if the same id is drawn twice.
    if (!inserted && a.frame != ImGui::GetFrameCount()) {
        constexpr float kAnimationTime = 0.1f;
        const float step = ImGui::GetIO().DeltaTime / kAnimationTime;
        // A frame of 0.02 s moves the knob by 0.2, so a full swing takes five frames; min and max
        // stop it at the target.
        a.t = a.t < target ? std::min(target, a.t + step) : std::max(target, a.t - step);
        a.frame = ImGui::GetFrameCount();
    }
    return a.t;
}

}  // namespace

float interaction_height() { return ImGui::GetFrameHeight(); }

ToggleResponse toggle_ui(const char* id, bool* on) {
    const float h = interaction_height();
    ToggleResponse response;
    response.width = 2.0f * h;
    response.height = h;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    response.clicked = ImGui::InvisibleButton(id, ImVec2(response.width, h));
    if (response.clicked) {
        *on = !*on;
        response.changed = true;
    }
    const ImGuiID widget = ImGui::GetItemID();
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const float t = animate(widget, *on);
    const float r = h * 0.5f;
    // At a height of 20 the centre runs from 10 (off) to 30 (on).
    response.knob_x = (1.0f - t) * r + t * (response.width - r);
    // Only the painting is skipped when clipped; the animation has already advanced.
    if (ImGui::IsItemVisible()) {
        const ImU32 fill = ImGui::GetColorU32(active    ? ImGuiCol_FrameBgActive
                                              : hovered ? ImGuiCol_FrameBgHovered
                                              : *on     ? ImGuiCol_Header
                                                        : ImGuiCol_FrameBg);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled(p, ImVec2(p.x + response.width, p.y + h), fill, std::min(255.0f, std::round(r)));
        const ImVec2 centre(p.x + response.knob_x, p.y + r);
        painter->AddCircleFilled(centre, 0.75f * r, fill);
        painter->AddCircle(centre, 0.75f * r, ImGui::GetColorU32(ImGuiCol_Text), 0, 1.0f);
    }
    return response;
}

}  // namespace korvane_editor
