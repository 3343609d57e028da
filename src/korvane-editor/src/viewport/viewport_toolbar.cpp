/*
 * Lays out the applicable toolbar items from left to right, each in its own child window, and
 * returns the total width used.
 */
#include "korvane_editor/viewport/viewport_toolbar.hpp"

#include <imgui.h>

#include <cmath>

#include "korvane_editor/viewport/viewport.hpp"

namespace korvane_editor::viewport {

float item_box_width(float requested) {
    // NaN is tested first because std::max would return it: comparisons with NaN are false, so the
    // first argument wins.
    return std::isnan(requested) ? kToolbarItemMin : std::max(requested, kToolbarItemMin);
}

float ViewportToolbarRegistry::draw(view::ViewId id, velor_app::Entity view, velor_app::World& world) const {
    const ViewportCameraBinding* binding = world.get<ViewportCameraBinding>(view);
    const std::optional<velor_app::Entity> camera = binding != nullptr ? binding->camera() : std::nullopt;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    bool drawn = false;
    for (const auto& item : items) {
        if (!item->is_applicable(view, camera, world)) continue;
        // The gap precedes each drawn item but the first, so skipped items leave no hole. Widths
        // 40 and 60 give 100 plus one gap.
        if (drawn) x += kToolbarItemGap;
        drawn = true;
        const float w = item_box_width(item->width());
        ImGui::SetCursorScreenPos(ImVec2(x, start.y));
        ImGui::PushID("viewport_toolbar_item");
        ImGui::PushID(item->id().data(), item->id().data() + item->id().size());
        if (ImGui::BeginChild("item", ImVec2(w, kToolbarItemMin), false,
                              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar)) {
            item->draw(id, view, world);
        }
        ImGui::EndChild();
        ImGui::PopID();
        ImGui::PopID();
        x += w;
    }
    // Going back and placing one Dummy over the row gives the surrounding window its full content
    // width for scrolling.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(x - start.x, kToolbarItemMin));
    return x - start.x;
}

}  // namespace korvane_editor::viewport
