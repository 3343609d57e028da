#pragma once
// The docking tile tree: a map of tile ids to panes (view instances) and
// containers (tab groups with an active child; rows and columns with shares;
// grids, kept as data only), a root, and the set of invisible tiles. It
// simplifies itself, lays itself out over a rectangle and moves tiles; it
// knows nothing of how it is drawn.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "korvane_editor/rect.hpp"
#include "korvane_editor/view/view.hpp"

namespace korvane_editor::workspace {

using TileId = uint64_t;

// The pane type: one view instance with its allocated display title.
struct ViewInstance {
    std::string title;
    view::ViewIdentity identity;
    view::ViewId id;
};

enum class ContainerKind : uint8_t { Tabs, Horizontal, Vertical, Grid };
std::string_view container_kind_name(ContainerKind kind);  // "Tabs", "Horizontal", ...

struct Container {
    ContainerKind kind = ContainerKind::Tabs;
    std::vector<TileId> children;              // tabs in order; row left to right; column top to bottom; grid cells
    std::optional<TileId> active;              // tab groups only
    std::unordered_map<TileId, float> shares;  // rows and columns only

    bool is_linear() const { return kind == ContainerKind::Horizontal || kind == ContainerKind::Vertical; }
    float share_of(TileId child) const {
        auto it = shares.find(child);
        return it == shares.end() ? 1.0f : it->second;
    }
};

using Tile = std::variant<ViewInstance, Container>;

struct SimplificationOptions {
    bool prune_empty_tabs = true;
    bool prune_empty_containers = true;
    bool prune_single_child_tabs = true;
    bool prune_single_child_containers = true;
    bool all_panes_must_have_tabs = true;
    bool join_nested_linear_containers = true;
};

struct LayoutOptions {
    float tab_bar_height = 28.0f;
    float gap_width = 0.5f;
};

class Tiles {
public:
    TileId insert_pane(ViewInstance pane);
    TileId insert_container(Container container);
    TileId insert_tabs(std::vector<TileId> children);                        // first child active
    TileId insert_linear(ContainerKind kind, std::vector<TileId> children);  // equal shares

    Tile* get(TileId id);
    const Tile* get(TileId id) const;
    ViewInstance* pane(TileId id);
    const ViewInstance* pane(TileId id) const;
    Container* container(TileId id);
    const Container* container(TileId id) const;
    bool contains(TileId id) const { return tiles_.count(id) != 0; }

    // The container listing `child`, if any.
    std::optional<TileId> parent_of(TileId child) const;
    // Removes the tile and everything below it from the map (parents keep
    // their references until the next simplification).
    void remove_recursively(TileId id);
    // Erases only this tile (its children stay in the map).
    void erase_tile(TileId id) {
        tiles_.erase(id);
        invisible_.erase(id);
        rects_.erase(id);
    }
    // Detaches the tile from its parent's children (and shares and active tab).
    void detach(TileId id);

    bool is_visible(TileId id) const { return invisible_.count(id) == 0; }
    void set_visible(TileId id, bool visible);

    const std::map<TileId, Tile>& map() const { return tiles_; }
    const std::set<TileId>& invisible() const { return invisible_; }

    // Rectangles of the last layout pass, shown tiles only.
    const std::map<TileId, Rect>& rects() const { return rects_; }
    std::optional<Rect> rect(TileId id) const;

private:
    friend class Tree;
    std::map<TileId, Tile> tiles_;
    std::set<TileId> invisible_;
    std::map<TileId, Rect> rects_;
    TileId next_id_ = 1;
};

class Tree {
public:
    Tiles tiles;
    std::optional<TileId> root;
    // The tab being dragged, until the pointer is released.
    std::optional<TileId> dragged;

    // Runs the enabled simplifications from the root; tiles it drops leave the map.
    void simplify(const SimplificationOptions& options);
    // Drops tiles the root no longer reaches, and panes `retain` refuses.
    void gc(const std::function<bool(const ViewInstance&)>& retain);
    // Rectangles of every shown tile (a tab group shows only its active tab,
    // or its first visible one when the active tab is hidden).
    void layout(const Rect& area, const LayoutOptions& options);
    // The tab a tab group shows: its active child when visible, else its first visible child.
    std::optional<TileId> shown_tab(TileId tabs) const;
    // Moves a separator of a row or column: the two children beside gap
    // `index` trade share in proportion to `delta` points of the last layout.
    void drag_separator(TileId container, size_t index, float delta);
    // Moves a tile into a tab group as its tab at `index` (clamped) and makes it active.
    bool move_to_tabs(TileId tile, TileId tabs, size_t index);

    // Pane tiles in tile-map order.
    std::vector<TileId> panes() const;
};

// Depth-first, pre-order: the first pane under the tile.
std::optional<view::ViewId> first_view_in_tile(const Tiles& tiles, TileId tile);
const ViewInstance* first_view_instance_in_tile(const Tiles& tiles, TileId tile);
std::optional<TileId> first_pane_in_tile(const Tiles& tiles, TileId tile);
// A container is visible while one of its children is.
void refresh_ancestor_visibility(Tiles& tiles, TileId tile);

}  // namespace korvane_editor::workspace
