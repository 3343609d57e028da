/*
 * Drives tile behaviour through whole editor frames with a simulated pointer, then compares the
 * entity world, the tile tree and the workspace state. A test hands a layout to the fixture, which
 * finalizes the editor and returns the workspace. Layout leaves are matched to their tiles and
 * entities by the declaration id, the key that both state maps share. Pointer positions are fixed
 * numbers, so they hold only while the tab bar and pane sizes stay as they are. Menu and command
 * tests skip the pointer: they activate entries or queue commands, and the tree changes only when
 * those are applied.
 */
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "editor_fixture.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::workspace {
namespace {

using testing::EditorHarness;
using view::ViewerLayout;

struct TileBehaviorTest : ::testing::Test {
    EditorHarness editor;
    // The layout has to be in place before finalize(), and the other helpers look leaves up in the
    // workspace state, so call this first in a test.
    ViewerWorkspace& build(ViewerLayout layout) {
        editor.gui().layout = std::move(layout);
        editor.finalize();
        return editor.ws();
    }
    // Built anew on each call, so a test can ask again after a click or an applied command.
    // Whatever lasts between two calls lives in the workspace state and the world, not in this
    // object.
    EditorTileBehavior behavior() {
        return EditorTileBehavior(editor.window, editor.ws().state, editor.world(), style::EditorStyle{}, false);
    }
    TileId tile_of(const ViewerLayout& leaf) { return editor.ws().state.view_tiles.at(leaf.declaration()->id); }
    // The leaf's id must still be in the map and must hold an entity. A test that closes a tab
    // therefore reads the entity before the click and keeps the handle.
    velor_app::Entity entity_of(const ViewerLayout& leaf) {
        return *editor.ws().state.entities.at(leaf.declaration()->id);
    }
    // The width of a tab as the tab drawing lays it out.
    float tab_width(const std::string& title, bool closable) {
        // These numbers have to match the tab drawing: 24 points of padding, the title at size 13,
        // and 16 more for a close button. Clicks on a close button and on the second tab are aimed
        // with the result, so a change in the drawing makes them miss.
        return 24.0f + ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, title.c_str()).x +
               (closable ? 16.0f : 0.0f);
    }
    // Returns the whole list, so comparing it with a one-element vector proves both that the
    // expected view owns the input and that no other entity still does.
    std::vector<velor_app::Entity> owners() { return editor.world().with<view::ViewInputOwner>(); }
    size_t viewport_count() { return editor.world().with<viewport::ViewportState>().size(); }
};

// Whether a viewport may close depends on how many are left: with two, either may go, and after
// one has gone the other is refused.
TEST_F(TileBehaviorTest, TwoViewportsAreClosableALoneOneIsNot) {
    const ViewerLayout v1 = testing::viewport_leaf(), v2 = testing::viewport_leaf();
    ViewerWorkspace& ws = build(ViewerLayout::tabs({v1, v2}));
    EXPECT_TRUE(behavior().is_tab_closable(ws.tree.tiles, tile_of(v1)));
    EXPECT_TRUE(behavior().is_tab_closable(ws.tree.tiles, tile_of(v2)));
    EXPECT_FALSE(behavior().is_tab_closable(ws.tree.tiles, *ws.tree.root));  // containers never

    editor.frame();
    // A middle click on the first tab closes it and despawns its entity.
    const velor_app::Entity first = entity_of(v1);
    editor.click(5.0f, 14.0f, 2);
    EXPECT_FALSE(editor.world().alive(first));
    EXPECT_FALSE(ws.state.view_tiles.count(v1.declaration()->id));
    EXPECT_FALSE(behavior().is_tab_closable(ws.tree.tiles, tile_of(v2)));
    // The second viewport's tab has moved to the left edge, so the same point now hits it. The
    // close is refused and the viewport and its entity stay.
    editor.click(5.0f, 14.0f, 2);
    EXPECT_EQ(viewport_count(), 1u);
    EXPECT_TRUE(editor.world().alive(entity_of(v2)));
}

TEST_F(TileBehaviorTest, ThePrimaryClickOnACloseButtonClosesTheTab) {
    const ViewerLayout a = testing::log_leaf("A"), b = testing::log_leaf("B");
    ViewerWorkspace& ws = build(ViewerLayout::tabs({a, b}));
    editor.frame();
    const velor_app::Entity entity = entity_of(a);
    const float width = tab_width("A", true);
    // Half of the 24 points of padding lies to the right of the button, so the square runs from
    // width - 24 to width - 12 and width - 18 is its middle.
    editor.click(width - 18.0f, 14.0f);  // the 12-point square left of the tab's right padding
    EXPECT_FALSE(editor.world().alive(entity));
    EXPECT_FALSE(ws.state.view_tiles.count(a.declaration()->id));
    // The title's entry outlives the view; only its owner is cleared.
    EXPECT_FALSE(ws.state.titles.entries().at("A").owner);
    // The child list is checked after one more frame, because removing a tile can leave its id in
    // the parent's list until the tree is simplified.
    editor.frame();
    EXPECT_EQ(ws.tree.tiles.container(*ws.tree.root)->children.size(), 1u);
}

TEST_F(TileBehaviorTest, AHiddenViewportStillCountsAsTheOtherOne) {
    const ViewerLayout v1 = testing::viewport_leaf(), v2 = testing::viewport_leaf();
    ViewerWorkspace& ws = build(ViewerLayout::tabs({v1, v2}));
    ASSERT_TRUE(ws.set_visible(v2.declaration()->id, false, editor.world()));
    // Visibility plays no part in the count: v2 is hidden, yet v1 is not the last viewport and may
    // be closed.
    EXPECT_FALSE(is_last_viewport(ws.tree.tiles, ws.state.entities, editor.world(), tile_of(v1)));
    EXPECT_TRUE(ws.close(v1.declaration()->id, editor.world()));
    // Now v2 is the only viewport, so closing it is refused even though it is hidden.
    EXPECT_FALSE(ws.close(v2.declaration()->id, editor.world()));
}

TEST_F(TileBehaviorTest, APrimaryTabClickLeavesOneInputOwner) {
    const ViewerLayout v = testing::viewport_leaf(), log = testing::log_leaf();
    build(ViewerLayout::horizontal({v, log}));
    // The row puts the log in the right part, so x = 600 falls in its pane, while x = 5, y = 14
    // below falls on the viewport's tab.
    editor.frame();
    // Any press inside a pane claims input: a right click in the log pane.
    editor.click(600.0f, 300.0f, 1);
    EXPECT_EQ(owners(), std::vector<velor_app::Entity>{entity_of(log)});
    // A right click on a tab does not; a primary click does.
    editor.click(5.0f, 14.0f, 1);
    EXPECT_EQ(owners(), std::vector<velor_app::Entity>{entity_of(log)});
    editor.click(5.0f, 14.0f, 0);
    EXPECT_EQ(owners(), std::vector<velor_app::Entity>{entity_of(v)});
    // The same click also makes the view current, so the state and the marker in the world agree.
    EXPECT_EQ(editor.ws().state.current_view, v.declaration()->id);
    EXPECT_TRUE(behavior().has_marker(editor.ws().tree.tiles, tile_of(v)));
}

TEST_F(TileBehaviorTest, HoverFollowsThePointerAndMarkersLeavePanesNotShown) {
    const ViewerLayout a = testing::log_leaf("A"), b = testing::log_leaf("B"), c = testing::log_leaf("C");
    build(ViewerLayout::horizontal({ViewerLayout::tabs({a, b}), c}));
    // The point lies in the pane of the left group, which shows A, its first tab. A gets both the
    // hover and the active marker, and B, behind it, gets no active marker.
    editor.frame(200.0f, 300.0f);
    EXPECT_TRUE(editor.world().has<view::ViewHovered>(entity_of(a)));
    EXPECT_TRUE(editor.world().has<view::ViewActive>(entity_of(a)));
    EXPECT_FALSE(editor.world().has<view::ViewActive>(entity_of(b)));
    editor.frame(600.0f, 300.0f);
    EXPECT_FALSE(editor.world().has<view::ViewHovered>(entity_of(a)));
    EXPECT_TRUE(editor.world().has<view::ViewHovered>(entity_of(c)));
    ASSERT_NE(editor.world().resource<RepaintRequest>(), nullptr);
    // Showing tab B strips A's markers, the input owner's too.
    editor.click(200.0f, 300.0f);
    // Asserted first, since the check that A has lost the ownership would mean nothing if it had
    // not held it.
    ASSERT_TRUE(editor.world().has<view::ViewInputOwner>(entity_of(a)));
    // B's tab follows A's, so five points past A's width is inside B's tab.
    editor.click(tab_width("A", true) + 5.0f, 14.0f);
    // The markers are read after a further frame, in which B is the tab being shown.
    editor.frame();
    EXPECT_TRUE(editor.world().has<view::ViewActive>(entity_of(b)));
    EXPECT_FALSE(editor.world().has<view::ViewActive>(entity_of(a)));
    EXPECT_FALSE(editor.world().has<view::ViewInputOwner>(entity_of(a)));
}

TEST_F(TileBehaviorTest, AddPanelMenuAddsViewportsAndTogglesSingleInstancePanels) {
    const ViewerLayout v = testing::viewport_leaf(), log = testing::log_leaf(), log2 = testing::log_leaf();
    ViewerWorkspace& ws = build(ViewerLayout::tabs({v, log, log2}));
    const TileId group = *ws.tree.root;
    // Fetches the entries again on each call, because an entry's state changes as panels are
    // shown, hidden or despawned. A missing label is reported as a failure and yields a default
    // entry, so the test runs on.
    auto entry = [&](const std::string& label) {
        for (const AddPanelEntry& e : behavior().add_panel_entries(ws.tree.tiles)) {
            if (e.label == label) return e;
        }
        ADD_FAILURE() << label;
        return AddPanelEntry{};
    };
    // Activating an entry only queues commands; the tree and the world change when they are
    // applied here.
    auto apply = [&] { ws.apply_commands(editor.world()); };

    // Viewports may exist many times, so their entry stays Absent although one is already there,
    // and each activation adds another: 1 + 2 = 3.
    for (int i = 0; i < 2; ++i) {
        const AddPanelEntry viewport_entry = entry("Viewport");
        EXPECT_EQ(viewport_entry.state, AddPanelEntry::State::Absent);
        behavior().activate(viewport_entry, group);
        apply();
    }
    EXPECT_EQ(viewport_count(), 3u);
    const Container& tabs = *ws.tree.tiles.container(group);
    // The viewport added last becomes the active tab, and its title carries a number to keep it
    // apart from the others.
    EXPECT_EQ(ws.tree.tiles.pane(*tabs.active)->title, "Viewport #2");

    EXPECT_EQ(entry("Log").state, AddPanelEntry::State::Shown);
    // One activation acts on all log panels together: both are hidden here, and the next one shows
    // both again instead of adding a third.
    behavior().activate(entry("Log"), group);
    apply();
    EXPECT_FALSE(ws.tree.tiles.is_visible(tile_of(log)));
    EXPECT_FALSE(ws.tree.tiles.is_visible(tile_of(log2)));
    EXPECT_EQ(entry("Log").state, AddPanelEntry::State::Hidden);
    behavior().activate(entry("Log"), group);
    apply();
    EXPECT_TRUE(ws.tree.tiles.is_visible(tile_of(log)));
    EXPECT_TRUE(ws.tree.tiles.is_visible(tile_of(log2)));
    // Three viewports and two logs make five.
    EXPECT_EQ(editor.world().with<view::ViewVisibility>().size(), 5u);  // no further log

    // Despawned log entities: the entry offers a new panel.
    editor.world().despawn(entity_of(log));
    editor.world().despawn(entity_of(log2));
    // Only the entities were despawned and no tile was removed by hand, yet the entry reads
    // Absent, so it goes by live entities.
    EXPECT_EQ(entry("Log").state, AddPanelEntry::State::Absent);
    behavior().activate(entry("Log"), group);
    apply();
    // Three viewports and the one new log make four; the two old logs are gone.
    EXPECT_EQ(editor.world().with<view::ViewVisibility>().size(), 4u);
    EXPECT_EQ(entry("Log").state, AddPanelEntry::State::Shown);
}

TEST_F(TileBehaviorTest, PaneMenuOfAViewportGroupShowsTheToolbarSwitchFirst) {
    const ViewerLayout v = testing::viewport_leaf(), log = testing::log_leaf();
    ViewerWorkspace& ws = build(ViewerLayout::horizontal({v, log}));
    // Each pane placed straight in a row ends up in a tab group of its own, so the two parents
    // differ and so do their menus.
    const TileId viewport_group = *ws.tree.tiles.parent_of(tile_of(v));
    const TileId log_group = *ws.tree.tiles.parent_of(tile_of(log));
    // A viewport group puts its panels behind "Add Panel", below the toolbar switch; the log group
    // lists the panels directly.
    EXPECT_EQ(behavior().pane_menu_labels(ws.tree.tiles, viewport_group),
              (std::vector<std::string>{"Viewport Toolbar \u2713", "Add Panel"}));
    EXPECT_EQ(behavior().pane_menu_labels(ws.tree.tiles, log_group),
              (std::vector<std::string>{"Viewport", "Painted", "Log"}));
    // The toolbar lookup gives an empty result where there is no viewport to switch, so it is
    // dereferenced only for the viewport's group.
    behavior().toggle_viewport_toolbar(*behavior().pane_menu_toolbar(ws.tree.tiles, viewport_group));
    EXPECT_FALSE(editor.world().get<viewport::ViewportToolbarVisibility>(entity_of(v))->visible);
    EXPECT_EQ(behavior().pane_menu_labels(ws.tree.tiles, viewport_group).front(), "Viewport Toolbar");
}

// A window of its own is listed after the panels while the app offers it.
struct TestWindow {
    // Empty means the window is not offered, false that it is offered but closed, true that it is
    // open. The value is static so that both functions can reach it without an object.
    static inline std::optional<bool> open;
    static std::optional<bool> state(const velor_app::World&) { return open; }
    static void set_open(velor_app::World&, bool value) { open = value; }
};

TEST_F(TileBehaviorTest, PaneMenuListsAWindowAfterThePanelsWhileOffered) {
    const ViewerLayout log = testing::log_leaf();
    ViewerWorkspace& ws = build(log);
    add_panel::register_add_window(editor.app, "Window", TestWindow::state, TestWindow::set_open);
    const TileId group = *ws.tree.tiles.parent_of(tile_of(log));
    // The static value outlives a single test, so it is cleared before the menu is read.
    TestWindow::open.reset();
    EXPECT_EQ(behavior().pane_menu_labels(ws.tree.tiles, group),
              (std::vector<std::string>{"Viewport", "Painted", "Log"}));
    // A closed window is still on offer, so false is enough to list it.
    TestWindow::open = false;
    EXPECT_EQ(behavior().pane_menu_labels(ws.tree.tiles, group),
              (std::vector<std::string>{"Viewport", "Painted", "Log", "Window"}));
}

TEST_F(TileBehaviorTest, CommandsQueuedWhileDrawingApplyInTheSameFrame) {
    const ViewerLayout log = testing::log_leaf();
    ViewerWorkspace& ws = build(log);
    // A lone leaf still gets a tab group as its root, so the root can be the target. This command
    // goes straight into the pending list.
    ws.state.pending.push_back({ViewerCommand::AddToTabs{*ws.tree.root, testing::painted_leaf()}});
    editor.frame();
    EXPECT_EQ(ws.tree.tiles.container(*ws.tree.root)->children.size(), 2u);
    // Queued through ViewerCommands before the frame: main_gui moves them in.
    editor.world().resource_mut<ViewerCommands>()->show_at(testing::viewport_leaf(), {ViewPlacement::CurrentTabs{}});
    editor.frame();
    // One frame was enough for both steps: taking the command over from the resource and applying
    // it.
    EXPECT_EQ(viewport_count(), 1u);
}

TEST_F(TileBehaviorTest, ATabDroppedOnAnotherTabBarMovesThere) {
    const ViewerLayout a = testing::log_leaf("A"), b = testing::log_leaf("B"), c = testing::log_leaf("C");
    ViewerWorkspace& ws = build(ViewerLayout::horizontal({ViewerLayout::tabs({a, b}), c}));
    editor.frame();
    // The third argument holds the left button down. This frame presses on A's tab, the next moves
    // far enough to start a drag, the third reaches the bar above C, and the frame without a
    // button lets go.
    editor.frame(5.0f, 14.0f, 0);
    editor.frame(40.0f, 14.0f, 0);
    editor.frame(500.0f, 14.0f, 0);
    editor.frame(500.0f, 14.0f);
    EXPECT_EQ(ws.tree.tiles.parent_of(tile_of(a)), ws.tree.tiles.parent_of(tile_of(c)));
    // Dropped over a pane body: nothing re-docks.
    const std::optional<TileId> left = ws.tree.tiles.parent_of(tile_of(b));
    // With A gone, B's tab is at the left edge, so the same starting point now picks up B.
    editor.frame(5.0f, 14.0f, 0);
    editor.frame(60.0f, 14.0f, 0);
    editor.frame(200.0f, 300.0f, 0);
    editor.frame(200.0f, 300.0f);
    EXPECT_EQ(ws.tree.tiles.parent_of(tile_of(b)), left);
}

TEST_F(TileBehaviorTest, CameraInputFollowsTheHoveredViewportWithItsDirectCamera) {
    const velor_app::Entity camera = editor.world().spawn_with(render_toolkit::WindowCamera{});
    const ViewerLayout v = viewport::with_camera(viewport::Viewport::builder(), camera).layout();
    build(ViewerLayout::horizontal({v, testing::log_leaf()}));
    const render_toolkit::driver::CameraInputGate gate(editor.world());
    // The pointer is over the log, so no camera takes input although the viewport has one.
    editor.frame(600.0f, 300.0f);
    EXPECT_FALSE(gate.resolve_input_camera(true));
    editor.click(200.0f, 300.0f);
    // After the click the viewport is both hovered and the input owner, and the gate gives its
    // camera for either value of the flag.
    EXPECT_EQ(gate.resolve_input_camera(true), camera);
    EXPECT_EQ(gate.resolve_input_camera(false), camera);
}

// A view that looks the view registry up while it draws, which it must not.
struct PeekingView final : view::View {
    static constexpr std::string_view kIdentity = "test::peeking";
    static constexpr std::string_view kTitle = "Peeking";
    void on_register(velor_app::App&) override {}
    void draw(const Rect&, view::ViewDrawContext& context) override {
        // The registry is out of the world while views draw, so this checked lookup finds nothing
        // and stops with a fatal error.
        view::resource_checked<view::ViewRegistry>(context.world, "korvane_editor::view::ViewRegistry");
    }
};

TEST_F(TileBehaviorTest, ALookupOfTheLentRegistryFromADrawingStops) {
    view::register_view<PeekingView>(editor.app);
    build(view::new_view<PeekingView>());
    // ImGui reads this position as no mouse at all, so hovering has no part in the test.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // The frame is opened by hand because main_gui throws in the middle of it and the test has to
    // close it itself.
    ImGui::NewFrame();
    EXPECT_THROW(main_gui(editor.world()), velor_utils::FatalError);
    // The registry went back into the world while the stop unwound.
    EXPECT_NE(editor.world().resource<view::ViewRegistry>(), nullptr);
    // The exception skipped the End calls of whatever was open, so ImGui's stacks must be unwound
    // before EndFrame.
    ImGui::ErrorCheckEndFrameRecover(nullptr);
    ImGui::EndFrame();
}

}  // namespace
}  // namespace korvane_editor::workspace
