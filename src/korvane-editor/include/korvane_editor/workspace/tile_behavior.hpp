#pragma once
// The editor's behaviour of the tile tree for one frame: it binds panes to
// their view entities, keeps the per-frame markers (shown, hovered, input
// owner) up to date, draws each view through the view registry, draws tabs
// in the editor's theme with the pane menu, and refuses to close the last
// viewport. The tree's drawing (draw_tree) calls it back.

#include <optional>
#include <string>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/style.hpp"
#include "korvane_editor/workspace/workspace.hpp"
#include "velor_app/window.hpp"

namespace korvane_editor::workspace {

inline constexpr std::string_view kNotMaterialized = "ViewId `{}` is not materialized";
inline constexpr std::string_view kRegistryUnavailable = "View registry is unavailable";
inline constexpr std::string_view kMissingTile = "MISSING TILE";
inline constexpr std::string_view kViewportToolbar = "Viewport Toolbar";
inline constexpr std::string_view kViewportToolbarShown = "Viewport Toolbar \u2713";
inline constexpr std::string_view kAddPanel = "Add Panel";
inline constexpr float kCloseButtonSize = 12.0f;

struct TabResponse {
    bool hovered = false;
    bool primary_clicked = false;
    bool middle_clicked = false;
    bool drag_started = false;
};

// One add-panel entry as the menu shows it for a tab group.
struct AddPanelEntry {
    enum class State : uint8_t { Absent, Shown, Hidden };
    std::string label;
    bool allow_multiple = false;
    State state = State::Absent;
    std::vector<view::ViewId> views;  // every pane of the identity, live or not
    const add_panel::RegisteredAddPanelItem* item = nullptr;
};

// A window of its own that the app offers now, whether it is open read once a frame.
struct AddWindowEntry {
    add_panel::RegisteredWindowItem item;  // a copy: opening a window may add resources
    bool open = false;
};

// The viewport toolbar switch of a group whose active tab is a viewport.
struct PaneMenuToolbar {
    velor_app::Entity entity;
    view::ViewId view;
    bool visible = true;
};

class EditorTileBehavior {
public:
    EditorTileBehavior(velor_app::Entity window, WorkspaceState& state, velor_app::World& world,
                       style::EditorStyle style, bool dragging)
        : window_(window), state_(state), world_(world), style_(std::move(style)), dragging_(dragging) {}

    void pane_ui(TileId tile, const ViewInstance& pane, const Rect& rect);
    std::string tab_title(const Tiles& tiles, TileId tile);
    // Draws the tab at `x` of the bar; returns its width and what happened.
    float tab_ui(Tree& tree, TileId tile, bool active, float x, const Rect& bar, TabResponse& response);
    void on_tab_response(const Tiles& tiles, TileId tile, const TabResponse& response);
    bool is_tab_closable(const Tiles& tiles, TileId tile) const;
    bool on_tab_close(Tiles& tiles, TileId tile);
    bool retain_pane(const ViewInstance& pane);
    void on_edit(bool drag_started) {
        if (drag_started) dragging_ = true;
        repaint_requested_ = true;
    }
    // The pane menu at the right end of a tab group's bar.
    void top_bar_right_ui(const Tiles& tiles, TileId tabs, const Rect& bar);
    void add_panel_ui(const Tiles& tiles, TileId tabs);
    // The menu's model: the add-panel entries with their states, the
    // toolbar switch, and the labels the menu shows first.
    std::vector<AddPanelEntry> add_panel_entries(const Tiles& tiles) const;
    // The windows of their own that the app offers now, after the panels.
    std::vector<AddWindowEntry> add_windows() const;
    std::optional<PaneMenuToolbar> pane_menu_toolbar(const Tiles& tiles, TileId tabs) const;
    std::vector<std::string> pane_menu_labels(const Tiles& tiles, TileId tabs) const;
    // What a primary click on an entry does: queue AddToTabs, or one SetVisibility per view.
    void activate(const AddPanelEntry& entry, TileId tabs);
    void toggle_viewport_toolbar(const PaneMenuToolbar& toolbar);

    bool has_marker(const Tiles& tiles, TileId tile) const;
    bool is_hovered(const Tiles& tiles, TileId tile) const;
    void claim_input_owner(velor_app::Entity entity);

    const style::EditorStyle& style() const { return style_; }
    bool repaint_requested() const { return repaint_requested_; }
    bool dragging() const { return dragging_; }

private:
    std::optional<velor_app::Entity> view_entity(const Tiles& tiles, TileId tile) const;

    velor_app::Entity window_;
    WorkspaceState& state_;
    velor_app::World& world_;
    style::EditorStyle style_;
    bool repaint_requested_ = false;
    bool dragging_ = false;
};

// Simplifies, collects, lays out and draws the tree into `area` of the current ImGui window.
void draw_tree(Tree& tree, EditorTileBehavior& behavior, const Rect& area);

// A request for another frame (resource): set when a drawing changed something.
using RepaintRequest = velor_app::RepaintRequest;

}  // namespace korvane_editor::workspace
