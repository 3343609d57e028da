/*
 * Exercises the tile tree alone, with no editor and no ImGui frame. Trees are put together by hand
 * from panes, tab groups, rows and columns, changed by one operation, and compared as shape
 * strings or rectangles. In a shape string the asterisk marks the active tab. Edits may leave
 * empty groups or stale child ids behind, which simplify() clears away, gc() then frees tiles that
 * nothing refers to, and rectangles are valid only after layout().
 */
#include <gtest/gtest.h>

#include "korvane_editor/workspace/tiles.hpp"
#include "tree_shape.hpp"

namespace korvane_editor::workspace {
namespace {

// All panes share one identity, so tests tell them apart by id or by the title made from it:
// pane(3) is titled "V3".
ViewInstance pane(uint64_t id) {
    return {fmt::format("V{}", id), view::ViewIdentity::borrowed("test::v"), view::ViewId::from_raw(id)};
}

// The tree's shape with panes by view id.
std::string shape(const Tree& tree) {
    return testing::tree_shape(tree, [](const ViewInstance& pane) { return std::to_string(pane.id.value()); });
}

// One row of the table: build fills an empty tree, and expected is its shape after simplifying.
struct SimplifyCase {
    const char* name;
    std::function<void(Tree&)> build;
    const char* expected;
};

TEST(TileTree, SimplificationTable) {
    const SimplifyCase cases[] = {
        {"empty tab group under a row is pruned, then the single-child row",
         [](Tree& t) {
             const TileId a = t.tiles.insert_tabs({t.tiles.insert_pane(pane(1))});
             t.root = t.tiles.insert_linear(ContainerKind::Horizontal, {a, t.tiles.insert_tabs({})});
         },
         "Tabs[*1]"},
        {"a lone empty tab group leaves no root", [](Tree& t) { t.root = t.tiles.insert_tabs({}); }, "none"},
        {"a tab group holding one container is replaced by it",
         [](Tree& t) {
             const TileId col =
                 t.tiles.insert_linear(ContainerKind::Vertical, {t.tiles.insert_tabs({t.tiles.insert_pane(pane(1))}),
                                                                 t.tiles.insert_tabs({t.tiles.insert_pane(pane(2))})});
             // The outer group holds a column and no pane, so the column takes its place as the
             // root.
             t.root = t.tiles.insert_tabs({col});
         },
         "Vertical[Tabs[*1],Tabs[*2]]"},
        {"a pane straight in a row gets its own tab group",
         [](Tree& t) {
             t.root = t.tiles.insert_linear(ContainerKind::Horizontal,
                                            {t.tiles.insert_pane(pane(1)), t.tiles.insert_pane(pane(2))});
         },
         "Horizontal[Tabs[*1],Tabs[*2]]"},
        {"nested rows join",
         [](Tree& t) {
             const TileId inner = t.tiles.insert_linear(ContainerKind::Horizontal,
                                                        {t.tiles.insert_tabs({t.tiles.insert_pane(pane(2))}),
                                                         t.tiles.insert_tabs({t.tiles.insert_pane(pane(3))})});
             // Both containers run horizontally, so the inner row's groups move up into the outer
             // row in their old order.
             t.root = t.tiles.insert_linear(ContainerKind::Horizontal,
                                            {t.tiles.insert_tabs({t.tiles.insert_pane(pane(1))}), inner});
         },
         "Horizontal[Tabs[*1],Tabs[*2],Tabs[*3]]"},
        {"a root pane is put in a tab group", [](Tree& t) { t.root = t.tiles.insert_pane(pane(1)); }, "Tabs[*1]"},
        {"a reference to a removed tile is dropped and the next tab becomes active",
         [](Tree& t) {
             const TileId one = t.tiles.insert_pane(pane(1));
             t.root = t.tiles.insert_tabs({one, t.tiles.insert_pane(pane(2))});
             // Only the tile is removed; the group still lists its id, and simplify() has to drop
             // it and choose a new active tab.
             t.tiles.remove_recursively(one);
         },
         "Tabs[*2]"},
    };
    for (const SimplifyCase& c : cases) {
        Tree tree;
        c.build(tree);
        tree.simplify({});
        // Runs after simplify(), which cuts containers loose from the tree that are then free to
        // be collected.
        tree.gc(nullptr);
        EXPECT_EQ(shape(tree), c.expected) << c.name;
    }
}

// Joining rows must carry the shares over. The outer row halves 400 into 200 and 200, and the
// inner row halves its part into 100 and 100. Three equal shares would give about 133 each.
TEST(TileTree, NestedRowsKeepTheirWidths) {
    Tree tree;
    const TileId inner = tree.tiles.insert_linear(ContainerKind::Horizontal,
                                                  {tree.tiles.insert_tabs({tree.tiles.insert_pane(pane(2))}),
                                                   tree.tiles.insert_tabs({tree.tiles.insert_pane(pane(3))})});
    tree.root = tree.tiles.insert_linear(ContainerKind::Horizontal,
                                         {tree.tiles.insert_tabs({tree.tiles.insert_pane(pane(1))}), inner});
    tree.simplify({});
    // The second argument holds the tab bar height and the gap between neighbours.
    tree.layout({0, 0, 400, 100}, {28.0f, 0.0f});
    const Container& row = *tree.tiles.container(*tree.root);
    ASSERT_EQ(row.children.size(), 3u);
    EXPECT_FLOAT_EQ(tree.tiles.rect(row.children[0])->width(), 200.0f);
    EXPECT_FLOAT_EQ(tree.tiles.rect(row.children[1])->width(), 100.0f);
    EXPECT_FLOAT_EQ(tree.tiles.rect(row.children[2])->width(), 100.0f);
}

TEST(TileTree, LayoutGivesTabBarAndGaps) {
    Tree tree;
    const TileId p1 = tree.tiles.insert_pane(pane(1)), p2 = tree.tiles.insert_pane(pane(2));
    const TileId g1 = tree.tiles.insert_tabs({p1}), g2 = tree.tiles.insert_tabs({p2});
    tree.root = tree.tiles.insert_linear(ContainerKind::Horizontal, {g1, g2});
    // The gap comes off first: 100.5 - 0.5 leaves 100, so each group is 50 wide and the second
    // starts at 50.5. The panes begin 28 lower, under the tab bar.
    tree.layout({0, 0, 100.5f, 200}, {28.0f, 0.5f});
    EXPECT_EQ(*tree.tiles.rect(g1), (Rect{0, 0, 50, 200}));
    EXPECT_EQ(*tree.tiles.rect(g2), (Rect{50.5f, 0, 100.5f, 200}));
    EXPECT_EQ(*tree.tiles.rect(p1), (Rect{0, 28, 50, 200}));
    EXPECT_EQ(*tree.tiles.rect(p2), (Rect{50.5f, 28, 100.5f, 200}));
}

TEST(TileTree, HiddenTilesAreNotLaidOutAndTheGroupShowsTheNextTab) {
    Tree tree;
    const TileId p1 = tree.tiles.insert_pane(pane(1)), p2 = tree.tiles.insert_pane(pane(2));
    const TileId tabs = tree.tiles.insert_tabs({p1, p2});
    const TileId p3 = tree.tiles.insert_pane(pane(3));
    const TileId other = tree.tiles.insert_tabs({p3});
    tree.root = tree.tiles.insert_linear(ContainerKind::Vertical, {tabs, other});
    tree.tiles.set_visible(p1, false);
    tree.tiles.set_visible(p3, false);
    // Hiding p3 does not by itself hide its group, so the ancestors are refreshed from it. The
    // first group needs no such step, as p2 is still visible in it.
    refresh_ancestor_visibility(tree.tiles, p3);
    tree.layout({0, 0, 100, 100}, {28.0f, 0.0f});
    EXPECT_FALSE(tree.tiles.rect(p1));
    // p2 takes the place of the hidden tab and has the full height of 100, because the hidden
    // group takes no room.
    EXPECT_EQ(*tree.tiles.rect(p2), (Rect{0, 28, 100, 100}));
    EXPECT_FALSE(tree.tiles.is_visible(other));
    EXPECT_FALSE(tree.tiles.rect(other));
}

TEST(TileTree, SeparatorDragTradesShareBetweenNeighbours) {
    Tree tree;
    const TileId g1 = tree.tiles.insert_tabs({tree.tiles.insert_pane(pane(1))});
    const TileId g2 = tree.tiles.insert_tabs({tree.tiles.insert_pane(pane(2))});
    tree.root = tree.tiles.insert_linear(ContainerKind::Horizontal, {g1, g2});
    tree.layout({0, 0, 200, 100}, {28.0f, 0.0f});
    // Index 0 is the separator after the first child. Moving it by 50 turns 100 and 100 into 150
    // and 50, visible once the tree is laid out again.
    tree.drag_separator(*tree.root, 0, 50.0f);
    tree.layout({0, 0, 200, 100}, {28.0f, 0.0f});
    EXPECT_FLOAT_EQ(tree.tiles.rect(g1)->width(), 150.0f);
    EXPECT_FLOAT_EQ(tree.tiles.rect(g2)->width(), 50.0f);
    tree.drag_separator(*tree.root, 0, 500.0f);  // neither side collapses
    tree.layout({0, 0, 200, 100}, {28.0f, 0.0f});
    // The drag asked for far more than was left, and the right side stopped at a width of 20.
    EXPECT_FLOAT_EQ(tree.tiles.rect(g2)->width(), 20.0f);
}

TEST(TileTree, MovingATabIntoAnotherGroup) {
    Tree tree;
    const TileId p1 = tree.tiles.insert_pane(pane(1)), p2 = tree.tiles.insert_pane(pane(2));
    const TileId p3 = tree.tiles.insert_pane(pane(3));
    const TileId g1 = tree.tiles.insert_tabs({p1, p2}), g2 = tree.tiles.insert_tabs({p3});
    tree.root = tree.tiles.insert_linear(ContainerKind::Horizontal, {g1, g2});
    // An index past the end appends the tab. The moved tab becomes active in its new group, and
    // the old group turns to p2.
    ASSERT_TRUE(tree.move_to_tabs(p1, g2, 99));
    EXPECT_EQ(shape(tree), "Horizontal[Tabs[*2],Tabs[3,*1]]");
    // Moving the last tab out empties its group, which the next simplification prunes.
    ASSERT_TRUE(tree.move_to_tabs(p2, g2, 0));
    tree.simplify({});
    // Index 0 put pane 2 in front. The row was left with a single group, so that group became the
    // root.
    EXPECT_EQ(shape(tree), "Tabs[*2,3,1]");
    // A tile cannot be moved into itself, and the call reports that by returning false.
    EXPECT_FALSE(tree.move_to_tabs(*tree.root, *tree.root, 0));
}

TEST(TileTree, ClosingTheLastTabOfAGroupCollapsesTheSplit) {
    Tree tree;
    const TileId p1 = tree.tiles.insert_pane(pane(1)), p2 = tree.tiles.insert_pane(pane(2));
    tree.root =
        tree.tiles.insert_linear(ContainerKind::Vertical, {tree.tiles.insert_tabs({p1}), tree.tiles.insert_tabs({p2})});
    tree.tiles.remove_recursively(p2);
    tree.simplify({});
    tree.gc(nullptr);
    EXPECT_EQ(shape(tree), "Tabs[*1]");
    // The pane and its tab group remain; the row and the emptied group have been collected.
    EXPECT_EQ(tree.tiles.map().size(), 2u);
}

TEST(TileTree, FirstViewIsDepthFirstPreOrder) {
    Tree tree;
    const TileId p5 = tree.tiles.insert_pane(pane(5)), p3 = tree.tiles.insert_pane(pane(3));
    const TileId col = tree.tiles.insert_linear(ContainerKind::Vertical, {tree.tiles.insert_tabs({p5})});
    tree.root = tree.tiles.insert_linear(ContainerKind::Horizontal, {col, tree.tiles.insert_tabs({p3})});
    // The column comes first, so its view is found before pane 3, although that one sits nearer
    // the root.
    EXPECT_EQ(first_view_in_tile(tree.tiles, *tree.root), view::ViewId::from_raw(5));
    // An id that is not in the tree gives an empty result.
    EXPECT_FALSE(first_view_in_tile(tree.tiles, 999));
    // Given a pane instead of a container, the search returns that pane's own view.
    EXPECT_EQ(first_view_instance_in_tile(tree.tiles, p3)->title, "V3");
}

}  // namespace
}  // namespace korvane_editor::workspace
