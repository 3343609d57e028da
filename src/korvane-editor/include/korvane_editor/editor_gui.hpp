#pragma once
// The editor's GUI state: the docking workspace built from the host's layout,
// the optional title text, and the layout it was built from.

#include <optional>
#include <string>

#include "korvane_editor/rect.hpp"
#include "korvane_editor/workspace/workspace.hpp"
#include "velor_app/ecs/world.hpp"

namespace korvane_editor {

class EditorGui {
public:
    std::optional<workspace::ViewerWorkspace> workspace;
    std::optional<std::string> title;
    view::ViewerLayout layout;

    // Draws the workspace into `area` when exactly one primary window exists.
    void draw_viewer(const Rect& area, velor_app::World& world);
    // Rebuilds the workspace from `layout`; on failure the old one stays.
    velor_utils::Result<void, workspace::MaterializeLayoutError> reset_layout(velor_app::World& world);
};

}  // namespace korvane_editor
