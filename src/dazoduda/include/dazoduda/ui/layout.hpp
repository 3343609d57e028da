#pragma once
// The viewer's docking layouts: the viewport over a bottom tab group on the
// left and a column of view groups on the right, and the views registered
// with the editor workspace. Every declaration takes a fresh ViewId.

#include <string_view>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::ui {

// A declaration of a view without initial components.
korvane_editor::view::ViewerLayout view_leaf(std::string_view title, std::string_view identity);

// Horizontal[Vertical[viewport, Tabs(bottom)], Vertical(right)]; empty lists are left out.
korvane_editor::view::ViewerLayout build_viewer_layout(std::vector<korvane_editor::view::ViewerLayout> bottom,
                                                       std::vector<korvane_editor::view::ViewerLayout> right);

// The group's layout when the host gives none: Log below the viewport;
// Joint/Sensors, Actuator and Dof/Metrics on the right. Root flag set.
korvane_editor::view::ViewerLayout default_viewer_layout();

// The interactive viewer's: Log and Files below the viewport; two tab
// groups of six views on the right. Root flag set.
korvane_editor::view::ViewerLayout interactive_viewer_layout();

// Registers the viewer's views with the workspace, in the group's order
// (the selection and scene tree views come with their own plug-ins).
class EditorRegisterPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::ui::EditorRegisterPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::ui
