#include <imgui.h>

#include "korvane_editor/required_resource.hpp"
#include "korvane_editor/workspace/tile_behavior.hpp"
#include "korvane_editor/workspace/workspace.hpp"

namespace korvane_editor::workspace {

void ViewerWorkspace::draw(const Rect& area, velor_app::Entity window, velor_app::World& world) {
    apply_commands(world);
    const style::EditorStyle& editor_style = required_resource<style::EditorStyle>(world, style::kEditorStyleType);
    EditorTileBehavior behavior(window, state, world, editor_style, tree.dragged.has_value());
    draw_tree(tree, behavior, area);
    for (TileId tile : tree.panes()) {
        if (tree.tiles.rect(tile)) continue;
        if (const std::optional<velor_app::Entity> entity = state.live_entity(tree.tiles.pane(tile)->id, world)) {
            strip_frame_markers(world, *entity);
        }
    }
    apply_commands(world);
    if (behavior.repaint_requested()) world.init_resource<RepaintRequest>().requested = true;
}

}  // namespace korvane_editor::workspace
