/*
 * Assembles the editor: the plugin inserts the resources, registers the viewport view and
 * schedules two systems. finalize_editor turns the layout into a workspace, and main_gui draws the
 * editor window in the UI pass. Both take the gui out of the Editor resource while they work,
 * because the code they call needs the world mutably, and put it back at the end; during that time
 * Editor::gui is empty. Queued viewer commands pass from the ViewerCommands resource into the
 * workspace's pending list, which its draw applies.
 */
#include "korvane_editor/lib.hpp"

#include <imgui.h>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/required_resource.hpp"
#include "korvane_editor/toolbar.hpp"
#include "korvane_editor/window_chrome/window_chrome.hpp"
#include "korvane_editor/view/type_registry.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor {

using velor_app::World;

void KorvaneEditorPlugin::build(velor_app::App& app) {
    app.add_plugin_if_not(std::make_unique<render_toolkit::ui::UiContextPlugin>());
    app.add_plugin(std::make_unique<style::EditorStylePlugin>(style_));
    app.add_plugin(std::make_unique<window_chrome::WindowChromePlugin>());
    World& world = app.world();
    world.init_resource<add_panel::AddPanelRegistry>();
    world.init_resource<inspector::InspectorControls>();
    world.init_resource<view::ViewRegistry>();
    world.init_resource<toolbar::EditorToolbarRegistry>().visible = toolbar_visible_;
    toolbar::register_editor_toolbar_item<toolbar::PlaybackToolbarItem>(app);
    view::TypeRegistry& types = world.init_resource<view::TypeRegistry>();
    types.register_component<view::ViewVisibility>();
    types.register_component<view::ViewActive>();
    types.register_component<view::ViewHovered>();
    types.register_component<view::ViewInputOwner>();
    world.init_resource<workspace::ViewerCommands>();
    // Camera input follows the editor's viewports from here on.
    world.init_resource<render_toolkit::driver::Editor>();
    world.insert_resource(EditorDebugOptions{debug_view_ids_});
    world.insert_resource(layout_.options);
    view::register_view<viewport::Viewport>(app);
    app.add_system(kPostStartupSchedule, velor_app::kDefaultSet, "korvane_editor::finalize_editor",
                   [](velor_app::SystemContext& c) { finalize_editor(c.world); });
    app.add_system(render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet, "korvane_editor::main_gui",
                   [](velor_app::SystemContext& c) { main_gui(c.world); });
    insert_editor_control(world, play_state_);
    // insert_editor_control must run first, as it creates the Editor that receives the gui. The
    // gui starts with just its layout; finalize_editor builds the workspace from it later.
    world.resource_mut<Editor>()->gui = EditorGui{std::nullopt, std::nullopt, layout_};
}

void finalize_editor(World& world) {
    Editor* editor = world.resource_mut<Editor>();
    if (editor == nullptr || !editor->gui) velor_utils::fatal(kMissingGuiDuringFinalize);
    EditorGui gui = std::move(*editor->gui);
    // Moving from an optional leaves it engaged with a moved-from value, so reset() is what makes
    // it read as empty.
    editor->gui.reset();
    auto built = workspace::ViewerWorkspace::from_layout(gui.layout, world);
    if (!built) velor_utils::fatal(kLayoutNotRegistered);
    gui.workspace = std::move(*built);
    // Looked up again because building the views may change the world's resources and leave the
    // earlier pointer stale.
    world.resource_mut<Editor>()->gui = std::move(gui);
}

void main_gui(World& world) {
    // Tested before the gui is taken out, so returning here leaves the Editor intact.
    if (ImGui::GetCurrentContext() == nullptr) return;
    Editor* editor = world.resource_mut<Editor>();
    if (editor == nullptr || !editor->gui) velor_utils::fatal(kMissingGui);
    EditorGui gui = std::move(*editor->gui);
    editor->gui.reset();
    if (workspace::ViewerCommands* queued = world.resource_mut<workspace::ViewerCommands>()) {
        // Swapping in an empty list takes the commands in their order; any added to the resource
        // during drawing wait for the next frame.
        std::vector<workspace::ViewerCommand> commands = std::exchange(queued->commands, {});
        for (workspace::ViewerCommand& command : commands) {
            if (!gui.workspace) {
                velor_log::warn(kEditorLogTarget, kCommandWithoutWorkspace);
            } else {
                gui.workspace->state.pending.push_back(std::move(command));
            }
        }
    }
    draw_editor_window(gui, world);
    world.resource_mut<Editor>()->gui = std::move(gui);
}

void draw_editor_window(EditorGui& gui, World& world) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("korvane_editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMove);
    render_toolkit::ui::mark_background_window();
    // Begin has read the padding and border by now, so the overrides end here and do not reach
    // windows opened while drawing the contents.
    ImGui::PopStyleVar(2);
    // The window border: a stroke of twice the border width centred on the
    // display's edge, half of it visible.
    const style::EditorStyle& editor_style = required_resource<style::EditorStyle>(world, style::kEditorStyleType);
    const float w = editor_style.window_border_width;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(-w, -w), ImVec2(display.x + w, display.y + w),
                                        style::to_imgui_u32(editor_style.panel_fill), 0.0f, 0, 2.0f * w);
    editor::draw_gui({0.0f, 0.0f, display.x, display.y}, gui, world);
    ImGui::End();
}

void EditorGui::draw_viewer(const Rect& area, World& world) {
    const std::vector<velor_app::Entity> windows = world.with<render_toolkit::PrimaryWindow>();
    // Drawing needs exactly one primary window: with none, or with two, the viewer is skipped for
    // this frame.
    if (windows.size() != 1) return;
    if (workspace) workspace->draw(area, windows.front(), world);
}

velor_utils::Result<void, workspace::MaterializeLayoutError> EditorGui::reset_layout(World& world) {
    // The new workspace is built first, so an error returns with the old one still in place and
    // its entities not despawned.
    auto built = workspace::ViewerWorkspace::from_layout(layout, world);
    if (!built) return velor_utils::error(built.error());
    world.insert_resource(layout.options);
    std::optional<workspace::ViewerWorkspace> old = std::exchange(workspace, std::move(*built));
    // The old entities go after the swap, when the gui's workspace no longer refers to them; until
    // here both sets exist side by side.
    if (old) old->despawn_entities(world);
    return {};
}

}  // namespace korvane_editor
