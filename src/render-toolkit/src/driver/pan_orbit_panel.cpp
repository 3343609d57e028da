/*
 * Draws a small camera settings panel with ImGui and resets it on a mouse press outside its
 * bounds. The panel function opens the window and a two-column table, then the scene and
 * navigation sections add rows to that table and edit the projection and settings in place. Both
 * sections therefore work only inside an open table with two columns. The anchor is fixed on first
 * display and keeps the window in place until a reset.
 */
#include "render_toolkit/driver/pan_orbit_panel.hpp"

#include <imgui.h>

#include "velor_utils/fatal.hpp"

namespace render_toolkit::driver {

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kFarLimit = 50.0f;
constexpr float kSliderWidth = 160.0f;

void row(const char* label, const char* tooltip = nullptr) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(label);
    // IsItemHovered refers to the last item, so this test must directly follow the label.
    if (tooltip != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(kSliderWidth);
}

void heading(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Strong: the default font has no bold face, so full white over the grey body text.
    ImGui::TextColored(ImVec4(1.0f, 1.0f, 1.0f, 1.0f), "%s", text);
    ImGui::TableSetColumnIndex(1);
    ImGui::Separator();
}

}  // namespace

void scene_ui(Projection& projection, const SceneCameraSettings& settings) {
    auto* p = std::get_if<PerspectiveProjection>(&projection);
    if (p == nullptr) return;
    heading("Scene");
    row("Field of View");
    // The slider edits a copy in degrees, and radians are written back only on a change, so an
    // untouched angle picks up no rounding.
    float degrees = p->fov * kDegreesPerRadian;
    if (ImGui::SliderFloat("##fov", &degrees, settings.fov_range.first, settings.fov_range.second, "%.3f°")) {
        p->fov = degrees * kRadiansPerDegree;
    }
    row("Near");
    // Each plane bounds the other's slider, so dragging cannot push near past far.
    ImGui::SliderFloat("##near", &p->near, 0.0f, p->far);
    row("Far");
    ImGui::SliderFloat("##far", &p->far, p->near, kFarLimit);
}

void navigate_ui(NavigateSettings& settings) {
    heading("Navigation");
    row("Mode");
    // Sized to its text, because a Selectable otherwise fills the column and leaves no room for
    // the second choice beside it.
    if (ImGui::Selectable("Orbit", settings.navigation_mode == NavigationMode::Orbit, 0, ImGui::CalcTextSize("Orbit"))) {
        settings.navigation_mode = NavigationMode::Orbit;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Orbit around focus");
    ImGui::SameLine();
    if (ImGui::Selectable("Fly", settings.navigation_mode == NavigationMode::Fly, 0, ImGui::CalcTextSize("Fly"))) {
        settings.navigation_mode = NavigationMode::Fly;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Fly freely like FPS games");
    row("Orbit Speed");
    // Only this speed and the pan speed raise dirty; the mode and the key speeds are written
    // without it.
    if (ImGui::SliderFloat("##orbit_speed", &settings.orbit_speed, 0.0f, 5.0f)) settings.dirty = true;
    row("Pan Speed");
    if (ImGui::SliderFloat("##pan_speed", &settings.pan_speed, 0.0f, 5.0f)) settings.dirty = true;
    row("Key Move Speed", "Q/W/E/A/S/D speed");
    ImGui::SliderFloat("##key_move_speed", &settings.key_move_speed, 0.0f, 1.0f);
    row("Key Fast Move Speed", "Shift + Q/W/E/A/S/D speed");
    ImGui::SliderFloat("##key_fast_move_speed", &settings.key_fast_move_speed, 0.0f, 1.0f);
}

void pop_setting_panel(velor_app::SystemContext& context) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    velor_app::World& world = context.world;
    CameraPanel& panel = *world.resource_mut<CameraPanel>();
    const std::vector<velor_app::Entity> cameras = world.with<PanOrbitCamera, Projection>();
    // Exactly one matching camera is required; with none or two the panel state is reset and
    // nothing is drawn.
    if (cameras.size() != 1) {
        panel = {};
        return;
    }
    if (!panel.anchor) {
        const Window* window = primary_window(world);
        if (window == nullptr) velor_utils::fatal(kOnlyOneWindow);
        // Taken once, so the panel stays where the cursor was instead of following it; with the
        // cursor outside the window it falls back to the origin.
        panel.anchor = window->cursor_inside() ? *window->cursor_logical() : Vec2{0.0f, 0.0f};
    }
    ImGui::SetNextWindowPos(ImVec2(panel.anchor->x, panel.anchor->y + kCameraPanelOffsetY));
    std::optional<std::pair<ImVec2, ImVec2>> rect;
    if (ImGui::Begin(kCameraPanelTitle, nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(20.0f, 2.0f));  // 40 between columns, 4 between rows
        if (ImGui::BeginTable("camera_settings_grid", 2, ImGuiTableFlags_RowBg)) {
            scene_ui(*world.get_mut<Projection>(cameras.front()), world.init_resource<SceneCameraSettings>());
            navigate_ui(*world.resource_mut<NavigateSettings>());
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        // Position and size belong to the current window, so they are read before End. If Begin
        // returns false, rect stays empty and any press counts as outside.
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        rect = std::pair{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
    }
    // Needed whatever Begin returned, unlike EndTable, which pairs only with a successful
    // BeginTable.
    ImGui::End();
    const MouseButtons* buttons = world.resource<MouseButtons>();
    if (buttons == nullptr || !buttons->any_just_pressed()) return;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const bool inside = rect && ImGui::IsMousePosValid() && pointer.x >= rect->first.x && pointer.y >= rect->first.y &&
                        pointer.x <= rect->second.x && pointer.y <= rect->second.y;
    if (!inside) panel = {};
}

}  // namespace render_toolkit::driver
