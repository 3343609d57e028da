#include "render_toolkit/ui/ui_pass.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <unordered_map>

#include "render_toolkit/driver/camera_input.hpp"

namespace render_toolkit::ui {

namespace {

// Each context's background window and the frame that marked it, by the
// context (used under the context lock). A mark holds for its frame only, so
// a context made later at the same address inherits none.
struct BackgroundMark {
    ImGuiID window = 0;
    int frame = -1;
};
std::unordered_map<const ImGuiContext*, BackgroundMark>& background_windows() {
    static std::unordered_map<const ImGuiContext*, BackgroundMark> windows;
    return windows;
}

bool is_background(const ImGuiWindow* window) {
    if (window == nullptr) return false;
    const auto found = background_windows().find(ImGui::GetCurrentContext());
    return found != background_windows().end() && found->second.frame == ImGui::GetFrameCount() &&
           window->RootWindow->ID == found->second.window;
}

}  // namespace

void mark_background_window() {
    background_windows()[ImGui::GetCurrentContext()] = {ImGui::GetCurrentWindow()->ID, ImGui::GetFrameCount()};
}

UiContext read_ui_context() {
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    UiContext ui;
    // A press on the background's empty space makes its move handle active: that drags nothing.
    const bool widget_active = g.ActiveId != 0 && !(is_background(g.ActiveIdWindow) && g.ActiveId == g.ActiveIdWindow->MoveId);
    ui.using_pointer = widget_active && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    ui.pointer_over_area = g.HoveredWindow != nullptr && !is_background(g.HoveredWindow);
    ui.wants_pointer = io.WantCaptureMouse && (ui.pointer_over_area || widget_active || ImGui::IsAnyItemHovered() ||
                                               !is_background(g.HoveredWindow));
    ui.wants_keyboard = io.WantCaptureKeyboard;
    if (ImGui::IsMousePosValid()) ui.latest_pointer = Vec2{io.MousePos.x, io.MousePos.y};
    return ui;
}

void run_ui_pass(velor_app::App& app) { app.main().run_schedule(kUiPassSchedule); }

void UiContextPlugin::build(velor_app::App& app) {
    driver::order_post_update_sets(app);
    app.add_system(velor_app::schedules::kPostUpdate, driver::kUiOutputSet, "ui::publish_context",
                   [](velor_app::SystemContext& c) {
                       if (ImGui::GetCurrentContext() == nullptr) {
                           c.world.remove_resource<UiContext>();
                       } else {
                           c.world.insert_resource(read_ui_context());
                       }
                   });
}

}  // namespace render_toolkit::ui
