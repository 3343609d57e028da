/*
 * Checks the panel layouts the viewer starts with and the entries its plugins register with the
 * editor. A layout tree is flattened in two ways: to a compact string, so that one comparison
 * covers nesting, tab groups and leaf order, and to a list of leaf ids, to show that no id repeats
 * across calls. The registration test builds an app from three plugins and compares the registries
 * in their stored order.
 */
#include <gtest/gtest.h>

#include <set>

#include "dazoduda/ui/layout.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/ui/selection_panel.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/viewport/viewport_toolbar.hpp"

namespace dazoduda::ui {
namespace {

using korvane_editor::view::ViewerLayout;
using Tag = korvane_editor::view::ViewerLayoutKind::Tag;

// "H[V[builtin::viewport,T[builtin::log]],V[...]]" with each leaf's identity.
std::string shape(const ViewerLayout& layout) {
    if (const auto* leaf = layout.declaration()) return std::string(leaf->identity.text());
    // Indexed by the tag's numeric value, so the entries must follow the enum's order, and a tag
    // above 3 needs an entry here first. Leaves have already returned above.
    constexpr const char* tags[] = {"", "T", "H", "V"};
    std::string out = std::string(tags[static_cast<size_t>(layout.kind->tag)]) + "[";
    for (size_t i = 0; i < layout.kind->children.size(); ++i) {
        if (i > 0) out += ",";
        out += shape(layout.kind->children[i]);
    }
    return out + "]";
}

// Appends without clearing, so two layouts can share one vector. Leaves come out depth first, in
// the order shape prints them.
void collect_ids(const ViewerLayout& layout, std::vector<uint64_t>& ids) {
    if (const auto* leaf = layout.declaration()) {
        ids.push_back(leaf->id.value());
        return;
    }
    for (const auto& child : layout.kind->children) collect_ids(child, ids);
}

TEST(ViewerLayouts, DefaultLayoutTiles) {
    const ViewerLayout layout = default_viewer_layout();
    EXPECT_EQ(shape(layout),
              "H[V[builtin::viewport,T[builtin::log]],V[T[velor::joint,velor::sensors],velor::actuator,"
              "T[velor::dof,velor::metrics]]]");
    EXPECT_TRUE(layout.options.arrange_free_camera_viewport);
    // The option is set on the root only; the first column keeps it off.
    EXPECT_FALSE(layout.kind->children[0].options.arrange_free_camera_viewport);
}

TEST(ViewerLayouts, InteractiveLayoutAndFreshIdsPerCall) {
    const ViewerLayout a = interactive_viewer_layout();
    EXPECT_EQ(shape(a),
              "H[V[builtin::viewport,T[builtin::log,velor::files]],"
              "V[T[velor::joint,velor::selection,velor::scene_tree,velor::dof,velor::sensors,velor::contacts],"
              "T[velor::actuator,velor::scenes,velor::gizmos,velor::simulation_flags,velor::statistics,"
              "velor::metrics]]]");
    const ViewerLayout b = interactive_viewer_layout();
    std::vector<uint64_t> ids;
    collect_ids(a, ids);
    collect_ids(b, ids);
    // 15 leaves per layout, 3 on the left and 6 in each right-hand tab group, times two calls. The
    // ids of a fill indexes 0 to 14, with its viewport at 0.
    EXPECT_EQ(ids.size(), 30u);
    EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), 30u);
    // Declared in reading order after the viewport: ids rise along the leaves.
    std::vector<uint64_t> first(ids.begin() + 1, ids.begin() + 15);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
}

TEST(ViewerLayouts, EmptyListsLeaveTheViewportAlone) {
    // With no panels, the tab group under the viewport and the whole second column vanish instead
    // of staying as empty nodes.
    EXPECT_EQ(shape(build_viewer_layout({}, {})), "H[V[builtin::viewport]]");
}

TEST(EditorRegistration, AddPanelEntriesInTheGroupsOrder) {
    velor_app::App app(false);
    // The expected labels depend on the order of these three calls: the scene tree plugin comes
    // last and so does its entry.
    app.add_plugin(std::make_unique<selection_info::SelectionInfoPlugin>());
    app.add_plugin(std::make_unique<EditorRegisterPlugin>());
    app.add_plugin(std::make_unique<scene_tree::SceneTreePlugin>());
    std::vector<std::string> labels;
    for (const auto& item : app.world().resource<korvane_editor::add_panel::AddPanelRegistry>()->items) {
        labels.push_back(item.label);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Selection", "Scenes", "Joint", "Actuator", "Sensors", "Dof", "Gizmos",
                                        "Simulation Flags", "Statistics", "Metrics", "Contacts", "Files",
                                        "Scene Hierarchy"}));
    std::vector<std::string_view> items;
    for (const auto& item : app.world().resource<korvane_editor::viewport::ViewportToolbarRegistry>()->items) {
        items.push_back(item->id());
    }
    EXPECT_EQ(items, (std::vector<std::string_view>{"camera.select", "display.mode", "image.scale", "window.scale"}));
}

}  // namespace
}  // namespace dazoduda::ui
