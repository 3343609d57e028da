#include "render_toolkit/ui/ui_pass.hpp"

#include <imgui.h>

#include "render_toolkit/driver/camera_input.hpp"

namespace render_toolkit::ui {

UiContext read_ui_context() {
    const ImGuiIO& io = ImGui::GetIO();
    UiContext ui;
    ui.wants_pointer = io.WantCaptureMouse;
    ui.pointer_over_area = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
    ui.using_pointer = ImGui::IsAnyItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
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
