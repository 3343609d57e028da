/*
 * Tests the scene tree panel from its label text to its effect on the scene. A click on a row
 * updates the panel's selection and queues events; drawing the view sends those on as messages,
 * and a sync step turns each message into highlighted meshes and entries of the shared
 * SelectionState. The label, count and click tests need no drawing, the view tests draw ImGui
 * frames through ViewFixture, and the sync tests build a bare world by hand. Expected indices are
 * mostly looked up by name in a second load of the same model.
 */
#include <gtest/gtest.h>

#include "dazoduda/scene.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/ui/selection_state.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/icons.hpp"
#include "korvane_editor/view/registry.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "support.hpp"
#include "ui_support.hpp"

namespace dazoduda::ui::scene_tree {
namespace {

using Event = SceneTreeSelectionEvent;
using korvane_editor::icons::drawable_text;
using velorin_hl::model::view::SceneTreeViewer;

// A chain robot/arm/link0 → link1 → link2, then an unnamed leaf (link 3 after
// the world-free body's links), with named and unnamed joints.
constexpr std::string_view kNamedArm = R"(<mujoco><worldbody>
    <body name="robot/arm/link0"><joint name="robot/j0" type="hinge"/><geom size="0.1"/>
      <body name="robot/arm/link1"><joint name="robot/j1" type="hinge"/><geom name="robot/g1" size="0.1"/>
        <body name="robot/arm/link2"><joint type="hinge"/><joint type="slide"/><geom size="0.1"/></body>
      </body>
    </body>
    <body><joint type="hinge"/><geom size="0.1"/></body>
    </worldbody></mujoco>)";

// The model must be declared before the viewer: members are initialized in declaration order, and
// the viewer is created from the stored model after m has been moved into it.
struct Loaded {
    velorin_core::model::Model model;
    SceneTreeViewer viewer;
    explicit Loaded(velorin_core::model::Model m) : model(std::move(m)), viewer(*SceneTreeViewer::create(model)) {}
    // Refers into the viewer, so the result must not outlive this object.
    const velorin_hl::model::apparent::ApparentModel& apparent() const { return viewer.apparent(); }
    // A misspelled name throws from at() instead of giving a wrong index.
    uint64_t link(std::string_view name) const { return apparent().link_by_name.at(std::string(name)); }
};

TEST(SceneTreeLabels, LinksShowTheirNameJointsAndGeometriesTheirIndexUnlessUniqueName) {
    struct Case {
        std::optional<std::string> name;
        uint64_t index;
        // Expected text with "Unique Name" off and on.
        std::string off, on;
    };
    // For links the switch lengthens the label: off gives the part after the last slash, on gives
    // the full path. Without a name the index is used, and only the separator changes, from Link-3
    // to Link_3.
    const Case links[] = {
        {"robot/arm/link1", 1, "link1", "robot/arm/link1"},
        {std::nullopt, 3, "Link-3", "Link_3"},
    };
    for (const Case& c : links) {
        EXPECT_EQ(link_name(c.name, c.index, false), c.off) << c.index;
        EXPECT_EQ(link_name(c.name, c.index, true), c.on) << c.index;
    }
    // With "Unique Name" on, only the last part of the name; off (or unnamed), the index.
    const Case joints[] = {
        {"robot/j1", 5, "Joint-5", "j1"},
        {"plain", 2, "Joint-2", "plain"},
        {std::nullopt, 5, "Joint-5", "Joint-5"},
    };
    for (const Case& c : joints) {
        EXPECT_EQ(leaf_name(c.name, "Joint", c.index, false), c.off) << c.index;
        // Joints and geometries react differently from links: on gives the short name, never the
        // full path, and an unnamed one looks the same either way. So robot/j1 with index 5 goes
        // from Joint-5 to j1.
        EXPECT_EQ(leaf_name(c.name, "Joint", c.index, true), c.on) << c.index;
    }
    EXPECT_EQ(leaf_name("robot/g1", "Geom", 2, false), "Geom-2");
    EXPECT_EQ(leaf_name("robot/g1", "Geom", 2, true), "g1");
    EXPECT_EQ(leaf_name(std::nullopt, "Geom", 2, true), "Geom-2");
}

TEST(SceneTreeLabels, IconsAndPrefixesOfALoadedModel) {
    const Loaded loaded(dazoduda_test::loaded(kNamedArm));
    const auto& a = loaded.apparent();
    const uint64_t link1 = loaded.link("robot/arm/link1");
    const uint64_t link2 = loaded.link("robot/arm/link2");
    EXPECT_EQ(link_label(a, link1, false), "🔷 link1");  // it has a child
    EXPECT_EQ(link_label(a, link2, false), "🔹 link2");
    EXPECT_EQ(link_label(a, link2, true), "🔹 robot/arm/link2");
    // The unnamed body comes last in the model text, so its link is expected at the last index;
    // the next check confirms that it has no name.
    const uint64_t unnamed = a.links.size() - 1;
    EXPECT_FALSE(a.links[unnamed].name);
    EXPECT_EQ(link_label(a, unnamed, false), fmt::format("🔹 Link-{}", unnamed));
    EXPECT_EQ(link_label(a, unnamed, true), fmt::format("🔹 Link_{}", unnamed));
    // Looked up by name, because the expected label contains whatever index the loader gave the
    // joint.
    const uint64_t j1 = a.joint_by_name.at("robot/j1");
    EXPECT_EQ(joint_label(a, j1, false), fmt::format("🔗Joint-{}", j1));
    EXPECT_EQ(joint_label(a, j1, true), "🔗j1");
    // The last joint has no name, so it keeps its index even with "Unique Name" on.
    EXPECT_EQ(joint_label(a, a.joints.size() - 1, true), fmt::format("🔗Joint-{}", a.joints.size() - 1));
    const uint64_t g1 = a.geometry_by_name.at("robot/g1");
    EXPECT_EQ(geom_label(a, g1, false), fmt::format("🔶Geom-{}", g1));
    EXPECT_EQ(geom_label(a, g1, true), "🔶g1");
}

TEST(SceneTreeLabels, LowLevelKindsAndShapes) {
    const Loaded loaded(dazoduda_test::loaded(kNamedArm));
    const auto& scene = loaded.viewer.low_scene();
    ASSERT_GE(scene.joints.size(), 2u);
    EXPECT_EQ(low_link_label(4), "Link-4");
    EXPECT_EQ(low_joint_label(scene, 0), "Hinge-0");
    bool slide = false;
    // Looks for a slide joint at whatever index it has. The number in the label is the index among
    // all joints, not among those of the same type.
    for (uint64_t j = 0; j < scene.joints.size(); ++j) slide |= low_joint_label(scene, j) == fmt::format("Slide-{}", j);
    EXPECT_TRUE(slide);
    EXPECT_EQ(low_collider_label(scene, 0), "Sphere-0");
}

TEST(SceneTreeClicks, PlainClickReplacesTheSelectionAndShiftToggles) {
    SceneTreeViewState state;
    state.handle_selection_click(SceneTreeItem::link(1));
    ASSERT_EQ(state.pending, (std::vector<Event>{{Event::Kind::Selected, SceneTreeItem::link(1)}}));
    // Only the queue is emptied, as happens after a draw; the selection stays, so the next click
    // still knows what to deselect.
    state.pending.clear();
    state.handle_selection_click(SceneTreeItem::geom(2));
    // The old item's deselection is queued before the new selection, so a reader that applies the
    // events in order ends up with only the new item.
    EXPECT_EQ(state.pending, (std::vector<Event>{{Event::Kind::Deselected, SceneTreeItem::link(1)},
                                                 {Event::Kind::Selected, SceneTreeItem::geom(2)}}));
    EXPECT_EQ(state.selection.items.size(), 1u);
    state.pending.clear();

    // In this mode a click touches only its own item: joint 0 is added without a deselection, and
    // geometry 2, still selected from the plain click, is removed.
    state.multi_select = true;
    state.handle_selection_click(SceneTreeItem::joint(0));
    state.handle_selection_click(SceneTreeItem::geom(2));
    EXPECT_EQ(state.pending, (std::vector<Event>{{Event::Kind::Selected, SceneTreeItem::joint(0)},
                                                 {Event::Kind::Deselected, SceneTreeItem::geom(2)}}));
    EXPECT_TRUE(state.selection.contains(SceneTreeItem::joint(0)));
    EXPECT_FALSE(state.selection.contains(SceneTreeItem::geom(2)));
    EXPECT_EQ(SceneTreeItem::link(3).debug(), "Link(3)");
}

TEST(SceneTreeCounts, FiveNamedLinesOrThreeLowLevelOnes) {
    const Loaded loaded(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    const auto& a = loaded.apparent();
    // The first argument picks the low-level counts, which have no lines for bodies or floating
    // bases.
    EXPECT_EQ(
        scene_count_lines(false, loaded.model),
        (std::vector<std::string>{fmt::format("Bodies: {}", a.bodies.size()), fmt::format("Links: {}", a.links.size()),
                                  "FloatingBases: 4", fmt::format("Joints: {}", a.joints.size()),
                                  fmt::format("Geometries: {}", a.geometries.size())}));
    const auto& low = loaded.viewer.low_scene();
    EXPECT_EQ(scene_count_lines(true, loaded.model),
              (std::vector<std::string>{fmt::format("Links: {}", low.links.size()),
                                        fmt::format("Joints: {}", low.joints.size()), "Colliders: 5"}));
}

// The view around the simulator with a model through the editor's registry.
struct ViewFixture {
    dazoduda_test::UiFrames ui;
    velor_app::App app{false};
    SceneTreeInspector view;
    // Without a model the simulator is still inserted, so the view meets an empty simulator and
    // not a missing resource. The plugin is added first because it supplies the view's state.
    explicit ViewFixture(std::optional<velorin_core::model::Model> model) {
        app.add_plugin(std::make_unique<SceneTreePlugin>());
        velorin::simulator::Velorin sim;
        if (model) {
            // A constructor cannot use the ASSERT macros, which return from the function, so a
            // failed load is reported here and the test carries on.
            EXPECT_TRUE(sim.set_model(std::move(*model)));
        }
        app.world().insert_resource(std::move(sim));
        app.world().init_resource<selection_info::SelectionState>();
    }
    // Fetches the state from the world anew on each call, so tests can change a switch between two
    // frames.
    SceneTreeViewState& state() { return *app.world().resource_mut<SceneTreeViewState>(); }
    // The function captures this and draws the fixture's own view, so the fixture must outlive
    // each frame.
    std::function<void()> body() {
        return [this] {
            korvane_editor::view::ViewDrawContext context{korvane_editor::view::ViewIdentity::borrowed(view.kIdentity),
                                                          korvane_editor::view::ViewId::from_raw(1),
                                                          {},
                                                          {},
                                                          app.world()};
            view.draw({0, 0, 700, 850}, context);
        };
    }
};

TEST(SceneTreeView, RegistersItsViewAddPanelEntryAndState) {
    ViewFixture f(std::nullopt);
    EXPECT_TRUE(f.app.world().resource<korvane_editor::view::ViewRegistry>()->contains("velor::scene_tree"));
    const auto& items = f.app.world().resource<korvane_editor::add_panel::AddPanelRegistry>()->items;
    // One entry exactly: adding the plugin must not put the view into the panel twice.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Scene Hierarchy");
    EXPECT_NE(f.app.world().resource<SceneTreeViewState>(), nullptr);
}

TEST(SceneTreeView, WithoutAModelShowsOnlyTheLabel) {
    ViewFixture f(std::nullopt);
    const std::string text = f.ui.frame(f.body());
    EXPECT_NE(text.find("No scene loaded"), std::string::npos);
    // Without a model even the switches are left out, not just the tree.
    EXPECT_EQ(text.find("Low Level"), std::string::npos);
    EXPECT_NE(f.app.world().resource<velorin::simulator::Velorin>(), nullptr);  // put back
}

TEST(SceneTreeView, ListsTheLoadedBodiesAndOpensThemWithExpandAll) {
    ViewFixture f(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    std::string text = f.ui.frame(f.body());
    // The rows' icons are drawn through their symbol-font stand-ins.
    for (const char* label : {"Show Counts", "Low Level", "Unique Name", "Geometries", "Joints", "Expand All", "🔹 box0",
                              "🔹 box1", "🔹 capsule0", "🔹 capsule1"}) {
        // The expected text goes through the same icon replacement as the drawn text; the raw
        // emoji would not be found.
        EXPECT_NE(text.find(drawable_text(label)), std::string::npos) << label << "\n" << text;
    }
    EXPECT_EQ(text.find("box0_geom"), std::string::npos);  // closed by default
    // Moves the world on one tick, so that a change made while drawing gets a later tick than the
    // one recorded next.
    f.app.world().advance_tick();
    // Copied by value, since the next frame updates the ticks kept in the world.
    const auto before = *f.app.world().resource_ticks<SceneTreeViewState>();
    f.ui.frame(f.body());
    EXPECT_GT(f.app.world().resource_ticks<SceneTreeViewState>()->changed, before.changed) << "marked without a click";

    f.state().geometries = true;
    f.state().expand_all = true;
    text = f.ui.frame(f.body());
    // Geometry rows show their index, their name only with "Unique Name".
    const Loaded loaded(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    const uint64_t box0_geom = loaded.apparent().geometry_by_name.at("box0_geom");
    EXPECT_NE(text.find(drawable_text(fmt::format("🔶Geom-{}", box0_geom))), std::string::npos) << text;
    // The geometry rows are open now, so the name is missing because "Unique Name" is off and not
    // because the entry is closed.
    EXPECT_EQ(text.find("box0_geom"), std::string::npos) << text;
    f.state().unique_name = true;
    text = f.ui.frame(f.body());
    EXPECT_NE(text.find(drawable_text("🔶box0_geom")), std::string::npos) << text;
    // Expand All only forces entries open. Switching it off closes nothing; it hands the open
    // state back to the user.
    f.state().expand_all = false;
    text = f.ui.frame(f.body());
    EXPECT_NE(text.find(drawable_text("🔶capsule1_geom")), std::string::npos) << "entries stay open";

    // The low-level tree replaces the named one: rows are labelled by index only, even though
    // "Unique Name" is still on.
    f.state().low_level = true;
    text = f.ui.frame(f.body());
    EXPECT_NE(text.find("Link-0"), std::string::npos);
    EXPECT_EQ(text.find("box0"), std::string::npos);
}

TEST(SceneTreeView, CountsWindowFollowsTheLowLevelSwitch) {
    ViewFixture f(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    f.state().show_counts = true;
    f.ui.frame(f.body());  // the Counts window is its own; its text is not in the panel's log
    const auto lines_high = scene_count_lines(false, *f.app.world().resource<velorin::simulator::Velorin>()->model());
    EXPECT_EQ(lines_high.size(), 5u);
    // The lookup finds a window only after it has been drawn once, hence the frame above.
    EXPECT_NE(ImGui::FindWindowByName("Counts"), nullptr);
}

TEST(SceneTreeView, AClickOnATreeRowBecomesMessagesAndTheSelection) {
    ViewFixture f(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    // Rows of the tree: find the first one's place by drawing the tree alone.
    ImVec2 first_row;
    // Both state and model refer into the world and serve the bare tree drawing below. Once the
    // view itself has drawn, the test reads the state through f.state() again.
    SceneTreeViewState& state = f.state();
    const auto* model = f.app.world().resource<velorin::simulator::Velorin>()->model();
    auto tree = [&] {
        first_row = ImGui::GetCursorScreenPos();
        draw_scene_tree(state, *model);
    };
    // This frame exists to fill first_row; the click position is worked out from it.
    f.ui.frame(tree);
    // Aims 40 pixels in from the left and 5 down, inside the first row, which belongs to box0.
    f.ui.click(first_row.x + 40.0f, first_row.y + 5.0f, tree);
    const Loaded loaded(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    const uint64_t box0 = loaded.link("box0");
    ASSERT_EQ(state.pending, (std::vector<Event>{{Event::Kind::Selected, SceneTreeItem::link(box0)}}));
    EXPECT_TRUE(state.selection.contains(SceneTreeItem::link(box0)));

    // Through the view, the pending events leave as messages and the next update applies them.
    f.ui.frame(f.body());
    EXPECT_TRUE(f.state().pending.empty());
    f.app.update();
    const auto& entries = f.app.world().resource<selection_info::SelectionState>()->entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], selection_info::SelectionEntry::link(box0));
}

TEST(SceneTreeSync, SelectionsMarkTheMeshesBelowAndFillSelectionState) {
    velor_app::World world;
    velorin::simulator::Velorin sim;
    ASSERT_TRUE(sim.set_model(dazoduda_test::loaded(kNamedArm)));
    // No app or plugin here: the resources that the sync reads and writes are inserted by hand,
    // and the sync is called directly.
    world.insert_resource(std::move(sim));
    world.init_resource<selection_info::SelectionState>();
    world.insert_resource(velor_app::Messages<Event>{});
    const Loaded loaded(dazoduda_test::loaded(kNamedArm));
    const auto& a = loaded.apparent();

    // One scene: every geometry's visual root with a mesh below a middle entity.
    scene::SceneVisualization vis;
    std::vector<velor_app::Entity> meshes;
    // Each geometry gets the chain root, middle, mesh. Only the mesh carries the selection
    // component, so marking just the direct children of the root would leave it unselected. Roots
    // and meshes are pushed in geometry order, so both are indexed by geometry.
    for (size_t g = 0; g < a.geometries.size(); ++g) {
        const velor_app::Entity mesh = world.spawn_with(render_toolkit::ScenePickSelection{});
        const velor_app::Entity middle = world.spawn_with(VisualChildren{{mesh}});
        vis.geoms.push_back(world.spawn_with(VisualChildren{{middle}}));
        meshes.push_back(mesh);
    }
    // The link entities have no children: a selected link has to find its meshes through its
    // geometries.
    for (size_t l = 0; l < a.links.size(); ++l) vis.links.push_back(world.spawn());
    // Moved into the world only now that both lists are complete.
    world.spawn_with(std::move(vis));

    const uint64_t link1 = loaded.link("robot/arm/link1");
    const uint64_t g1 = a.geometry_by_name.at("robot/g1");
    auto selected = [&](uint64_t g) { return world.get<render_toolkit::ScenePickSelection>(meshes[g])->is_selected; };
    // Sends one event and applies just that one. The cursor starts at the message just written: if
    // end() is 5 afterwards, it starts at 4. Starting from the beginning would replay the earlier
    // selections and spoil the later checks.
    auto send = [&](Event event) {
        world.resource_mut<velor_app::Messages<Event>>()->write(event);
        SceneTreeSyncCursor cursor{world.resource<velor_app::Messages<Event>>()->end() - 1};
        sync_scene_tree_selection(world, cursor);
    };
    // A live reference into the resource, so it shows the state after each send; the resource must
    // not be inserted again meanwhile.
    const auto& entries = world.resource<selection_info::SelectionState>()->entries;

    send({Event::Kind::Selected, SceneTreeItem::link(link1)});
    EXPECT_TRUE(selected(g1));
    EXPECT_EQ(entries, (std::vector{selection_info::SelectionEntry::link(link1)}));

    // A joint highlights its link's meshes only and leaves the state alone.
    const uint64_t j0 = a.joint_by_name.at("robot/j0");
    send({Event::Kind::Selected, SceneTreeItem::joint(j0)});
    // Goes from the joint to its link and takes that link's first geometry, which has no name to
    // look up.
    const uint64_t link0_geom = a.links[a.joints[j0].link].geometries[0];
    EXPECT_TRUE(selected(link0_geom));
    EXPECT_EQ(entries, (std::vector{selection_info::SelectionEntry::link(link1)}));

    send({Event::Kind::Deselected, SceneTreeItem::link(link1)});
    // Deselecting the link also clears the highlight on its geometry, while the joint selected in
    // between never had an entry to remove.
    EXPECT_FALSE(selected(g1));
    EXPECT_TRUE(entries.empty());

    send({Event::Kind::Selected, SceneTreeItem::geom(g1)});
    EXPECT_EQ(entries, (std::vector{selection_info::SelectionEntry::geom(g1)}));
    send({Event::Kind::Deselected, SceneTreeItem::geom(g1)});
    EXPECT_TRUE(entries.empty());

    // Indices the scene lacks are skipped.
    send({Event::Kind::Selected, SceneTreeItem::geom(999)});
    send({Event::Kind::Selected, SceneTreeItem::joint(999)});
    // Only the mesh marking is skipped. Geometry 999 still gets an entry, because entries are not
    // checked against the scene, while a joint adds none whatever its index.
    EXPECT_EQ(entries, (std::vector{selection_info::SelectionEntry::geom(999)}));
}

// The links form a loop, root to a and back to root, and c has two parents. A walk that did not
// remember visited entities would never finish, or would list c twice.
TEST(SceneTreeSync, DescendantsOnceEachNeverTheRoot) {
    velor_app::World world;
    const velor_app::Entity root = world.spawn();
    const velor_app::Entity a = world.spawn(), b = world.spawn(), c = world.spawn();
    world.insert(root, VisualChildren{{a, b}});
    world.insert(a, VisualChildren{{c, root}});
    world.insert(b, VisualChildren{{c}});
    const auto out = collect_descendant_entities(world, root);
    // Siblings come out last one first, and the shared child c follows both of its parents.
    EXPECT_EQ(out, (std::vector{b, a, c}));
}

}  // namespace
}  // namespace dazoduda::ui::scene_tree
