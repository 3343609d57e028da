/*
 * Builds the editor's starting layouts and registers the views and toolbar items that fill them. A
 * layout is a tree: view leaves are grouped into tabs, stacked vertically, and joined side by side
 * at the root, with the viewport at the top left. Leaves refer to views by title and identity
 * string, while registration goes by type, so the two have to agree on the identities. Both layout
 * functions share build_viewer_layout and differ in which leaves they pass.
 */
#include "dazoduda/ui/layout.hpp"

#include "dazoduda/ui/camera_toolbar.hpp"
#include "dazoduda/ui/display_mode.hpp"
#include "dazoduda/ui/file_browser.hpp"
#include "dazoduda/ui/flags.hpp"
#include "dazoduda/ui/gizmos.hpp"
#include "dazoduda/ui/model_data_views.hpp"
#include "dazoduda/ui/profiler_entry.hpp"
#include "dazoduda/ui/scenes_view.hpp"
#include "dazoduda/ui/toolbar.hpp"
#include "korvane_editor/view/registry.hpp"
#include "korvane_editor/viewport/viewport.hpp"

namespace dazoduda::ui {

using korvane_editor::view::ViewerLayout;

// The identity is borrowed, not owned, so its characters must outlive the layout; the callers here
// pass string literals. Each call draws a fresh view id, which makes the order of calls matter.
ViewerLayout view_leaf(std::string_view title, std::string_view identity) {
    return ViewerLayout::view({std::string(title),
                               korvane_editor::view::ViewIdentity::borrowed(identity),
                               korvane_editor::view::ViewId::next(),
                               {}});
}

// The left column holds the viewport with the bottom views as tabs beneath it, and the right
// column stacks its entries. An empty list leaves out its part entirely: with both empty, the root
// holds one column with just the viewport.
ViewerLayout build_viewer_layout(std::vector<ViewerLayout> bottom, std::vector<ViewerLayout> right) {
    std::vector<ViewerLayout> left{korvane_editor::viewport::Viewport::builder().layout()};
    if (!bottom.empty()) left.push_back(ViewerLayout::tabs(std::move(bottom)));
    std::vector<ViewerLayout> root{ViewerLayout::vertical(std::move(left))};
    if (!right.empty()) root.push_back(ViewerLayout::vertical(std::move(right)));
    return ViewerLayout::horizontal(std::move(root));
}

namespace {

// Meant for the finished root: build_viewer_layout does not set the option, and the inner nodes
// are left without it.
ViewerLayout with_root_flag(ViewerLayout layout) {
    layout.options.arrange_free_camera_viewport = true;
    return layout;
}

}  // namespace

ViewerLayout default_viewer_layout() {
    // Declared, and their ids drawn, in reading order.
    std::vector<ViewerLayout> bottom{view_leaf("Log", "builtin::log")};
    ViewerLayout joint = view_leaf("Joint", "velor::joint");
    ViewerLayout sensors = view_leaf("Sensors", "velor::sensors");
    ViewerLayout actuator = view_leaf("Actuator", "velor::actuator");
    ViewerLayout dof = view_leaf("Dof", "velor::dof");
    ViewerLayout metrics = view_leaf("Metrics", "velor::metrics");
    // Three blocks from top to bottom: Joint and Sensors as tabs, Actuator alone, then Dof and
    // Metrics as tabs. The leaves are copied into the lists, so the ids were already drawn above.
    std::vector<ViewerLayout> right{ViewerLayout::tabs({joint, sensors}), actuator, ViewerLayout::tabs({dof, metrics})};
    return with_root_flag(build_viewer_layout(std::move(bottom), std::move(right)));
}

// Same frame as the default layout, but with Files beside Log and the right column split into two
// groups of six tabs.
ViewerLayout interactive_viewer_layout() {
    std::vector<ViewerLayout> bottom{view_leaf("Log", "builtin::log"), view_leaf("Files", "velor::files")};
    constexpr std::pair<std::string_view, std::string_view> upper[] = {
        {"Joint", "velor::joint"}, {"Selection", "velor::selection"}, {"Scene Hierarchy", "velor::scene_tree"},
        {"Dof", "velor::dof"},     {"Sensors", "velor::sensors"},     {"Contacts", "velor::contacts"}};
    constexpr std::pair<std::string_view, std::string_view> lower[] = {
        {"Actuator", "velor::actuator"},     {"Scenes", "velor::scenes"},
        {"Gizmos", "velor::gizmos"},         {"Simulation Flags", "velor::simulation_flags"},
        {"Statistics", "velor::statistics"}, {"Metrics", "velor::metrics"}};
    std::vector<ViewerLayout> top_group, bottom_group;
    // The upper table is turned into leaves completely before the lower one, so the ids follow the
    // order of the tables.
    for (const auto& [title, identity] : upper) top_group.push_back(view_leaf(title, identity));
    for (const auto& [title, identity] : lower) bottom_group.push_back(view_leaf(title, identity));
    std::vector<ViewerLayout> right{ViewerLayout::tabs(std::move(top_group)),
                                    ViewerLayout::tabs(std::move(bottom_group))};
    return with_root_flag(build_viewer_layout(std::move(bottom), std::move(right)));
}

// Views, viewport toolbar items and the editor toolbar item are registered by type. Scene spawns
// are handled by an observer on the world, while changed viewport camera bindings are resolved by
// a system in the update schedule.
void EditorRegisterPlugin::build(velor_app::App& app) {
    using korvane_editor::view::register_view;
    register_view<scenes::Scenes>(app);
    register_view<joint::Joint>(app);
    register_view<actuator::Actuator>(app);
    register_view<sensors::Sensors>(app);
    register_view<dof::DofInspector>(app);
    register_view<gizmos::Gizmos>(app);
    register_view<flags::FlagsInspector>(app);
    register_view<statistics::StatisticsInspector>(app);
    register_view<metrics::MetricsInspector>(app);
    register_view<contacts::ContactsInspector>(app);
    korvane_editor::viewport::register_viewport_toolbar_item<camera::CameraSelectorToolbarItem>(app);
    korvane_editor::viewport::register_viewport_toolbar_item<camera::DisplayModeToolbarItem>(app);
    korvane_editor::viewport::register_viewport_toolbar_item<camera::ImageScaleToolbarItem>(app);
    korvane_editor::viewport::register_viewport_toolbar_item<camera::WindowScaleToolbarItem>(app);
    korvane_editor::toolbar::register_editor_toolbar_item<toolbar::SceneControlButtons>(app);
    camera::observe_scene_spawned(app.world());
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                   "dazoduda::ui::camera::resolve_changed_viewport_camera_bindings",
                   camera::resolve_changed_viewport_camera_bindings);
    register_view<file_browser::Files>(app);
    // The profiler is added as a window entry with its own open state, not as a view type like
    // those above.
    profiler_entry::register_entry(app);
}

}  // namespace dazoduda::ui
