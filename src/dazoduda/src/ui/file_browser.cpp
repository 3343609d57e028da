#include "dazoduda/ui/file_browser.hpp"

#include <imgui.h>

#include "dazoduda/command.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/file_explorer.hpp"
#include "korvane_editor/style.hpp"
#include "velor_log/log.hpp"

namespace dazoduda::ui::file_browser {

namespace {

using korvane_editor::file_explorer::FileExplorer;
using korvane_editor::file_explorer::FileExplorerPanel;
using korvane_editor::file_explorer::kPanelsTarget;

// The rows' names, so that their glyphs reach the font atlas.
void note_names(velor_app::World& world, const korvane_editor::file_explorer::FileTree& node) {
    korvane_editor::style::note_text(world, korvane_editor::file_explorer::display_name(node.path));
    if (node.children) {
        for (const auto& child : *node.children) note_names(world, child);
    }
}

// False when the frame is to end here.
bool draw_rows(velor_app::World& world, FileExplorer& explorer) {
    if (FileExplorerPanel::selectable_row(false, "..")) {
        // At the file system's root the parent is the root itself.
        std::filesystem::path parent = explorer.root.parent_path();
        if (parent.empty()) parent = explorer.root;
        auto built = korvane_editor::file_explorer::FileTree::create(parent, explorer.extensions);
        if (!built) {
            velor_log::error(kPanelsTarget, fmt::runtime(korvane_editor::file_explorer::kNavigateBackFailed),
                             built.error());
            return false;
        }
        explorer.root = std::move(parent);
        explorer.tree = std::move(*built);
        explorer.dirty = false;
    }
    if (explorer.dirty) {
        if (auto done = explorer.refresh(); !done) {
            velor_log::error(kPanelsTarget, fmt::runtime(korvane_editor::file_explorer::kRefreshFailed), done.error());
            return false;
        }
    }
    const auto chosen = FileExplorerPanel::show_file_tree(explorer.tree, explorer.selected, explorer.extensions);
    if (!chosen || chosen->empty()) return true;
    std::error_code error;
    if (std::filesystem::is_directory(*chosen, error)) {
        // A folder that cannot be read keeps the old root and tree, so the
        // tree shown and the root ".." climbs from agree.
        if (auto done = explorer.set_root(*chosen); !done) {
            velor_log::error(kPanelsTarget, fmt::runtime(korvane_editor::file_explorer::kRefreshFailed), done.error());
        }
        return true;
    }
    explorer.selected = *chosen;
    command::queue_spawn_scene_from_file(world, *chosen, io::SceneLoadingSettings{});
    return true;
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
    draw_rows(world, *explorer);
    note_names(world, explorer->tree);
    world.apply_deferred();
}

}  // namespace dazoduda::ui::file_browser
