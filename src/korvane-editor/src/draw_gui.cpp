/*
 * Draws one frame of the editor by carving up the given rectangle: the title bar takes its height
 * off the top, a visible toolbar takes a strip off the left, and the viewer gets what is left.
 */
#include <imgui.h>

#include "korvane_editor/editor.hpp"
#include "korvane_editor/required_resource.hpp"
#include "korvane_editor/title_bar.hpp"
#include "korvane_editor/toolbar.hpp"
#include "korvane_editor/view/registry.hpp"
#include "velor_log/log.hpp"

namespace korvane_editor::editor {

void draw_gui(const Rect& area, EditorGui& gui, velor_app::World& world) {
    Editor* editor = &required_resource_mut<Editor>(world, kEditorType);
    editor->inspector.events.clear();

    Rect rest = area;
    rest.min_y += title_bar::TitleBar::draw(area, world, gui.title);

    // The toolbar reports the request; the reset runs after the registry's scope ends and before
    // draw_viewer, so a restored layout appears in this same frame.
    bool restore = false;
    {
        view::LentResource<toolbar::EditorToolbarRegistry> registry(world);
        if (registry.get() == nullptr) {
            missing_resource("korvane_editor::toolbar::EditorToolbarRegistry");
        }
        restore = registry.get()->draw(rest, world);
        if (registry.get()->visible) rest.min_x += toolbar::strip_width(*world.resource<style::EditorStyle>());
    }
    if (restore) {
        if (auto reset = gui.reset_layout(world); !reset) {
            velor_log::error(kLogTarget, fmt::runtime(kResetLayoutFailed), reset.error().text());
        }
    }
    gui.draw_viewer(rest, world);
}

}  // namespace korvane_editor::editor
