#pragma once
// The viewer's help button in the editor toolbar: it opens the user guide.

#include <string_view>

#include "korvane_editor/toolbar.hpp"

namespace velor_viewer::viewer {

class ViewerToolbarButtons final : public korvane_editor::toolbar::EditorToolbarItem {
public:
    std::string_view id() const override { return "viewer_help"; }
    std::string_view group() const override { return "help"; }
    void draw(velor_app::World& world) override;
};

}  // namespace velor_viewer::viewer
