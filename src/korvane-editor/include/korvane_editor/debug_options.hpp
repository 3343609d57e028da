#pragma once
// Whether each pane shows its ViewId and tile ids (resource).

namespace korvane_editor {

struct EditorDebugOptions {
    bool debug_view_ids = false;
};

}  // namespace korvane_editor
