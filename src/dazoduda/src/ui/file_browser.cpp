/*
 * Panel that draws the file explorer held as a world resource and queues a scene spawn when the
 * user chooses a file. The rows' names are noted on each draw, and the deferred work is applied
 * last.
 */
#include "dazoduda/ui/file_browser.hpp"

#include <imgui.h>

#include "dazoduda/command.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/file_explorer.hpp"
#include "korvane_editor/style.hpp"

namespace dazoduda::ui::file_browser {

namespace {

using korvane_editor::file_explorer::FileExplorer;

// The rows' names, so that their glyphs reach the font atlas.
void note_names(velor_app::World& world, const korvane_editor::file_explorer::FileTree& node) {
    // Visits the node before its children, at any depth; a node without a children list ends the
    // recursion.
    korvane_editor::style::note_text(world, korvane_editor::file_explorer::display_name(node.path));
    if (node.children) {
        for (const auto& child : *node.children) note_names(world, child);
    }
}

}  // namespace

void Files::on_register(velor_app::App& app) {
    korvane_editor::add_panel::register_add_panel<Files>(app, kTitle, false);
}

void Files::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    draw_files(context.world);
}

void draw_files(velor_app::World& world) {
    FileExplorer* explorer = world.resource_mut<FileExplorer>();
    if (explorer == nullptr) {
        ImGui::TextUnformatted(kUnavailable.data());
        return;
    }
    if (auto chosen = korvane_editor::file_explorer::draw_file_explorer(*explorer)) {
        command::queue_spawn_scene_from_file(world, *chosen, io::SceneLoadingSettings{});
    }
    note_names(world, explorer->tree);
    // Must stay after note_names: explorer points into the world, and applying deferred work may
    // change what it points at.
    world.apply_deferred();
}

}  // namespace dazoduda::ui::file_browser
