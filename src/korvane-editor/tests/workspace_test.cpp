/*
 * Tests how a ViewerLayout becomes a tree of tiles with entities and titles, and how queued
 * ViewerCommands change it afterwards. The first tests call from_layout() directly and compare the
 * tree as text, its visibility and the entity count. The command tests build a workspace through
 * the fixture, push a command onto the pending list and apply it at once, without drawing a frame.
 * Placements that depend on size therefore need a call to layout() beforehand, because the
 * rectangles come from there.
 */
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "support/log_capture.hpp"
#include "tree_shape.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::workspace {
namespace {

using testing::EditorHarness;
using view::ViewerLayout;

// The workspace tree's shape with panes by title.
std::string shape(const ViewerWorkspace& ws) {
    // Titles are used as labels because ids differ from run to run, while titles make the expected
    // text constant.
    return testing::tree_shape(ws.tree, [](const ViewInstance& pane) { return pane.title; });
}

ViewerLayout hidden_log() {
    // Each call takes a new ViewId, so several hidden leaves can stand in one layout. Visibility
    // is not a field of the declaration but a component added to it.
    view::ViewDeclaration d{
        "Hidden", view::ViewIdentity::borrowed(testing::LogLikeView::kIdentity), view::ViewId::next(), {}};
    d.components.insert(view::ViewVisibility{false});
    return ViewerLayout::view(std::move(d));
}

TEST(WorkspaceFromLayout, LayoutToTilesTable) {
    struct Case {
        const char* name;
        std::function<ViewerLayout()> layout;
        const char* tree;
    };
    // A leaf outside a tab group gets a Tabs of its own, while a leaf directly inside Tabs would
    // not be wrapped again. An empty Tabs still yields a root.
    const Case cases[] = {
        {"one View leaf", [] { return testing::log_leaf("A"); }, "Tabs[*A]"},
        {"Horizontal[A, B]",
         [] {
             return ViewerLayout::horizontal({testing::log_leaf("A"), testing::log_leaf("B")});
         },
         "Horizontal[Tabs[*A],Tabs[*B]]"},
        {"Tabs[Vertical[A, B]]",
         [] {
             return ViewerLayout::tabs({ViewerLayout::vertical({testing::log_leaf("A"), testing::log_leaf("B")})});
         },
         "Tabs[*Vertical[Tabs[*A],Tabs[*B]]]"},
        {"Tabs[]", [] { return ViewerLayout::tabs({}); }, "Tabs[]"},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so that titles such as `A` are not affected by an earlier
        // case.
        EditorHarness editor;
        auto ws = ViewerWorkspace::from_layout(c.layout(), editor.world());
        ASSERT_TRUE(ws) << c.name;
        EXPECT_EQ(shape(*ws), c.tree) << c.name;
        const Container* root = ws->tree.tiles.container(*ws->tree.root);
        if (root->is_linear()) {
            // Children of a row or column start with equal shares. Tab groups have none to
            // compare, hence the check for a linear root.
            for (TileId child : root->children) EXPECT_FLOAT_EQ(root->share_of(child), 1.0f) << c.name;
        }
    }
}

TEST(WorkspaceFromLayout, HiddenViewIsAnInvisiblePaneAndNotCurrent) {
    EditorHarness editor;
    const ViewerLayout a = testing::log_leaf("A");
    auto ws = ViewerWorkspace::from_layout(ViewerLayout::vertical({hidden_log(), a}), editor.world());
    ASSERT_TRUE(ws);
    // The current view is the first visible one, here the second leaf, as the hidden leaf before
    // it is passed over.
    EXPECT_EQ(ws->state.current_view, a.declaration()->id);
    const Container& column = *ws->tree.tiles.container(*ws->tree.root);
    const TileId hidden_group = column.children[0];
    const TileId hidden_pane = ws->tree.tiles.container(hidden_group)->children[0];
    EXPECT_FALSE(ws->tree.tiles.is_visible(hidden_pane));
    // A container is visible only through its children: this group holds just the hidden pane,
    // while the root also has A.
    EXPECT_FALSE(ws->tree.tiles.is_visible(hidden_group));
    EXPECT_TRUE(ws->tree.tiles.is_visible(*ws->tree.root));

    auto alone = ViewerWorkspace::from_layout(ViewerLayout::tabs({hidden_log()}), editor.world());
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->tree.tiles.is_visible(*alone->tree.root));
    // With no visible view there is no current view at all, rather than a hidden one.
    EXPECT_FALSE(alone->state.current_view);
}

TEST(WorkspaceFromLayout, FailureDespawnsWhatItSpawned) {
    EditorHarness editor;
    const size_t before = editor.world().entity_count();
    const ViewerLayout bad = testing::leaf_with_title("X", view::ViewIdentity::borrowed("nobody::x"));
    // The unknown identity is the last leaf, after two valid ones, so the count below would reveal
    // entities kept from a half-built workspace.
    auto ws = ViewerWorkspace::from_layout(
        ViewerLayout::horizontal({testing::log_leaf(), testing::viewport_leaf(), bad}), editor.world());
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().text(), "View identity `nobody::x` is not registered");
    EXPECT_EQ(editor.world().entity_count(), before);

    const ViewerLayout twice = testing::log_leaf();
    // Copies of a leaf share its ViewId, which must be unique within a layout.
    auto dup = ViewerWorkspace::from_layout(ViewerLayout::tabs({twice, twice}), editor.world());
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().text(),
              fmt::format("ViewId `{}` occurs more than once in the layout", twice.declaration()->id.value()));
    EXPECT_EQ(editor.world().entity_count(), before);
}

TEST(TitleIndex, NumbersDuplicatesAndReusesFreedTitles) {
    TitleIndex titles;
    std::vector<std::string> got;
    for (uint64_t i = 1; i <= 4; ++i) got.push_back(titles.allocate("Scene", view::ViewId::from_raw(i)));
    EXPECT_EQ(got, (std::vector<std::string>{"Scene", "Scene #1", "Scene #2", "Scene #3"}));
    titles.release("Scene #1", view::ViewId::from_raw(2));
    // Numbers count on: the freed `Scene #1` is not handed out again, and the next one is #4.
    EXPECT_EQ(titles.allocate("Scene", view::ViewId::from_raw(5)), "Scene #4");
    titles.release("Scene", view::ViewId::from_raw(1));
    // The plain title is tried first, so once released it is taken again without a number.
    EXPECT_EQ(titles.allocate("Scene", view::ViewId::from_raw(6)), "Scene");
    titles.release("Scene #2", view::ViewId::from_raw(99));  // not the owner: stays taken
    // A release counts only with the id that owns the title; otherwise a view could free the title
    // of another.
    EXPECT_EQ(titles.entries().at("Scene #2").owner, view::ViewId::from_raw(3));
}

struct WorkspaceCommands : ::testing::Test {
    EditorHarness editor;
    ViewerWorkspace& build(ViewerLayout layout) {
        // The layout goes in before finalize(), which builds the workspace from it. Tests keep the
        // returned reference across later commands.
        editor.gui().layout = std::move(layout);
        editor.finalize();
        return editor.ws();
    }
    void run(ViewerCommand command) {
        // Goes through the pending list like any queued command, and the effect can be checked as
        // soon as run() returns.
        editor.ws().state.pending.push_back(std::move(command));
        editor.ws().apply_commands(editor.world());
    }
    // Looks the tile up afresh on each call, and at() throws if the view has no tile, for example
    // after it was closed.
    TileId tile_of(const ViewerLayout& leaf) { return editor.ws().state.view_tiles.at(leaf.declaration()->id); }
    std::optional<TileId> group_of(const ViewerLayout& leaf) { return editor.ws().tree.tiles.parent_of(tile_of(leaf)); }
};

TEST_F(WorkspaceCommands, SiblingOfInARowInsertsRightAfterWithTheSameShare) {
    const ViewerLayout a = testing::log_leaf("A"), b = testing::log_leaf("B");
    ViewerWorkspace& ws = build(ViewerLayout::horizontal({a, b}));
    Container& row = *ws.tree.tiles.container(*ws.tree.root);
    // A share other than the default of 1, so that the new group's 3 can only have come from its
    // sibling.
    row.shares[*group_of(a)] = 3.0f;
    const ViewerLayout c = testing::log_leaf("C");
    run({ViewerCommand::ShowAt{{ViewPlacement::SiblingOf{a.declaration()->id}}, c}});
    EXPECT_EQ(shape(ws), "Horizontal[Tabs[*A],Tabs[*C],Tabs[*B]]");
    EXPECT_FLOAT_EQ(ws.tree.tiles.container(*ws.tree.root)->share_of(*group_of(c)), 3.0f);
    EXPECT_EQ(ws.state.current_view, c.declaration()->id);
}

TEST_F(WorkspaceCommands, SiblingOfTheRootGroupMakesARowWhenWideAndAColumnWhenTall) {
    for (const bool tall : {false, true}) {
        EditorHarness fresh;
        const ViewerLayout a = testing::log_leaf("A");
        fresh.gui().layout = a;
        fresh.finalize();
        ViewerWorkspace& ws = fresh.ws();
        // The root group has no parent row to insert into, so a new container is made, its
        // direction taken from the group's last rectangle: 400 x 100 gives a row, 100 x 400 a
        // column.
        ws.tree.layout(tall ? Rect{0, 0, 100, 400} : Rect{0, 0, 400, 100}, {});
        ws.state.pending.push_back(
            {ViewerCommand::ShowAt{{ViewPlacement::SiblingOf{a.declaration()->id}}, testing::log_leaf("B")}});
        ws.apply_commands(fresh.world());
        EXPECT_EQ(shape(ws), tall ? "Vertical[Tabs[*A],Tabs[*B]]" : "Horizontal[Tabs[*A],Tabs[*B]]");
    }
}

TEST_F(WorkspaceCommands, AutoSiblingPicksTheLargestVisibleGroupOrFallsBack) {
    const ViewerLayout small = testing::viewport_leaf(), large = testing::viewport_leaf();
    const ViewerLayout log = testing::log_leaf();
    ViewerWorkspace& ws = build(ViewerLayout::horizontal({small, large, log}));
    // Shares of 1, 2 and 1 give the middle group about half of the 400 points. The log is last, so
    // index 2 means right after the large viewport and not the end of the row.
    ws.tree.tiles.container(*ws.tree.root)->shares[*group_of(large)] = 2.0f;
    ws.tree.layout({0, 0, 400, 100}, {});
    const ViewerLayout added = testing::viewport_leaf();
    run({ViewerCommand::ShowAt{{ViewPlacement::AutoSibling{}}, added}});
    const Container& row = *ws.tree.tiles.container(*ws.tree.root);
    ASSERT_EQ(row.children.size(), 4u);
    EXPECT_EQ(row.children[2], *group_of(added));  // right after the large viewport's group

    // No visible view of the identity: the current tab group takes it.
    const ViewerLayout painted = testing::painted_leaf();
    // Set by hand so that the fallback has a known group to go to.
    ws.state.current_view = log.declaration()->id;
    run({ViewerCommand::ShowAt{{ViewPlacement::AutoSibling{}}, painted}});
    EXPECT_EQ(group_of(painted), group_of(log));
}

TEST_F(WorkspaceCommands, AutoSiblingTiesGoToTheSmallerViewId) {
    const ViewerLayout first = testing::viewport_leaf(), second = testing::viewport_leaf();
    // Puts the smaller id second. Both groups have the same area, so choosing by position in the
    // row would place the new group at index 1 instead of 2.
    ViewerWorkspace& ws =
        build(ViewerLayout::horizontal({second.declaration()->id < first.declaration()->id ? first : second,
                                        second.declaration()->id < first.declaration()->id ? second : first}));
    ws.tree.layout({0, 0, 400, 100}, {});
    const ViewerLayout added = testing::viewport_leaf();
    run({ViewerCommand::ShowAt{{ViewPlacement::AutoSibling{}}, added}});
    const Container& row = *ws.tree.tiles.container(*ws.tree.root);
    // The smaller id (the first leaf built) sits second in the row; the new group follows it.
    ASSERT_EQ(row.children.size(), 3u);
    EXPECT_EQ(row.children[1], *group_of(first));
    EXPECT_EQ(row.children[2], *group_of(added));
}

TEST_F(WorkspaceCommands, AutoSiblingOnAnEmptyTreeMakesANewRoot) {
    ViewerWorkspace& ws = build(ViewerLayout::tabs({}));
    // An empty Tabs is still a root; simplify() removes it and leaves the tree with none, the case
    // under test.
    ws.tree.simplify({});
    ASSERT_FALSE(ws.tree.root);
    const ViewerLayout v = testing::viewport_leaf();
    run({ViewerCommand::ShowAt{{ViewPlacement::AutoSibling{}}, v}});
    EXPECT_EQ(shape(ws), "Tabs[*Viewport]");
}

TEST_F(WorkspaceCommands, ShowingALiveViewRevealsOrMovesIt) {
    const ViewerLayout a = testing::log_leaf("A"), b = testing::log_leaf("B");
    ViewerWorkspace& ws = build(ViewerLayout::horizontal({a, b}));
    ASSERT_TRUE(ws.set_visible(a.declaration()->id, false, editor.world()));
    // A view that already has a tile is shown where it is: AutoSibling does not move it or create
    // a second pane.
    run({ViewerCommand::ShowAt{{ViewPlacement::AutoSibling{}}, a}});
    EXPECT_TRUE(ws.tree.tiles.is_visible(tile_of(a)));
    EXPECT_EQ(shape(ws), "Horizontal[Tabs[*A],Tabs[*B]]");
    run({ViewerCommand::ShowAt{{ViewPlacement::TabsContaining{b.declaration()->id}}, a}});
    // An explicit target does move the live view. Its old group stays behind empty, because
    // nothing simplifies the tree here.
    EXPECT_EQ(shape(ws), "Horizontal[Tabs[],Tabs[B,*A]]");
    EXPECT_EQ(ws.state.current_view, a.declaration()->id);
}

TEST_F(WorkspaceCommands, ShowAtRefusesATabsLayout) {
    ViewerCommands commands;
    // Refused when queued: show_at() takes a single View leaf, returns false for a container and
    // adds no command.
    EXPECT_FALSE(commands.show_at(ViewerLayout::tabs({testing::log_leaf()}), {ViewPlacement::CurrentTabs{}}));
    EXPECT_TRUE(commands.commands.empty());
    EXPECT_TRUE(commands.show_at(testing::log_leaf(), {ViewPlacement::CurrentTabs{}}));
    EXPECT_EQ(commands.commands.size(), 1u);
}

TEST_F(WorkspaceCommands, ExactTitleSelectionMatchesOnlyThatTitle) {
    const ViewerLayout log = testing::log_leaf("Log"), log1 = testing::log_leaf("Log");
    const ViewerLayout odd = testing::log_leaf("Scene (1)*"), other = testing::log_leaf("Scene (1)x");
    ViewerWorkspace& ws = build(ViewerLayout::tabs({log, log1, odd, other}));
    ViewerCommands commands;
    commands.hide_views(ViewTitleSelection::exact("Log"));
    // Read as a pattern, the parentheses would form a group and the star would repeat it, so the
    // title would not match itself. Exact selection must escape them.
    commands.hide_views(ViewTitleSelection::exact("Scene (1)*"));
    for (auto& c : commands.commands) run(std::move(c));
    EXPECT_FALSE(ws.tree.tiles.is_visible(tile_of(log)));
    EXPECT_TRUE(ws.tree.tiles.is_visible(tile_of(log1)));
    // The second `Log` was numbered on creation, which is why the exact title `Log` does not hide
    // it.
    EXPECT_EQ(ws.tree.tiles.pane(tile_of(log1))->title, "Log #1");
    EXPECT_FALSE(ws.tree.tiles.is_visible(tile_of(odd)));
    EXPECT_TRUE(ws.tree.tiles.is_visible(tile_of(other)));
    EXPECT_EQ(escape_regex("a.b(c)*"), "a\\.b\\(c\\)\\*");
}

TEST_F(WorkspaceCommands, CommandFailuresAreLoggedAndChangeNothing) {
    // Created before the commands run, so that it receives what they log under this target.
    velor_log_test::LogCapture log{std::string(kLogTarget)};
    const ViewerLayout v = testing::viewport_leaf();
    ViewerWorkspace& ws = build(v);
    const std::string before = shape(ws);
    const size_t entities = editor.world().entity_count();
    const view::ViewId never = view::ViewId::next();
    run({ViewerCommand::Close{v.declaration()->id}});
    run({ViewerCommand::SetVisibility{never, false}});
    run({ViewerCommand::Show{ViewerLayout::tabs({})}});
    run({ViewerCommand::Show{testing::leaf_with_title("X", view::ViewIdentity::borrowed("nobody::x"))}});
    // The tile given is a pane, not the tab group around it, so there is nothing to add a tab to.
    run({ViewerCommand::AddToTabs{tile_of(v), testing::log_leaf()}});
    run({ViewerCommand::ShowAt{{ViewPlacement::TabsContaining{never}}, testing::log_leaf()}});
    EXPECT_EQ(shape(ws), before);
    // An unchanged count shows that no entity spawned for a refused view was left in the world.
    EXPECT_EQ(editor.world().entity_count(), entities);
    ASSERT_TRUE(log.active());
    // The whole list is compared, so order matters and an additional message fails the test too.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  fmt::format("ViewId `{}` is not live", v.declaration()->id.value()),
                  fmt::format("ViewId `{}` is not live", never.value()),
                  "failed to show View: expected a ViewerLayout View leaf",
                  "failed to show View: View identity `nobody::x` is not registered",
                  "failed to add View to Tabs: dock target `CurrentTabs` is not available",
                  "failed to show View: dock target `TabsContaining(..)` is not available",
              }));
}

TEST_F(WorkspaceCommands, CloseFreesTheTitleAndDespawns) {
    const ViewerLayout a = testing::log_leaf("Log"), b = testing::log_leaf("Log");
    ViewerWorkspace& ws = build(ViewerLayout::tabs({a, b}));
    // Taken before the close, as the entry for this id is emptied by it.
    const velor_app::Entity entity = *ws.state.entities.at(a.declaration()->id);
    run({ViewerCommand::Close{a.declaration()->id}});
    EXPECT_FALSE(editor.world().alive(entity));
    // The id keeps its entry with no entity in it, so at() does not throw here.
    EXPECT_FALSE(ws.state.entities.at(a.declaration()->id));
    const ViewerLayout c = testing::log_leaf("Log");
    run({ViewerCommand::Show{c}});
    // The closed view gave `Log` back, so the new one gets it unnumbered while the other keeps
    // `Log #1`.
    EXPECT_EQ(ws.tree.tiles.pane(tile_of(c))->title, "Log");
    run({ViewerCommand::Titles{ViewTitleSelection::exact("Log #1"), TitleAction::Close}});
    // A close by title removes the tile entry as well, hence count() rather than tile_of(), which
    // would throw.
    EXPECT_FALSE(ws.state.view_tiles.count(b.declaration()->id));
}

}  // namespace
}  // namespace korvane_editor::workspace
