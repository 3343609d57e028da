#pragma once
// The docking workspace: the tile tree whose panes are view instances, the
// bookkeeping that ties each pane to its view's entity, display titles, and
// the per-frame draw that applies queued commands around the tree's drawing.

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "korvane_editor/view/registry.hpp"
#include "korvane_editor/workspace/commands.hpp"
#include "korvane_editor/workspace/tiles.hpp"
#include "velor_utils/result.hpp"

namespace korvane_editor::workspace {

inline constexpr std::string_view kLogTarget = "korvane_editor::workspace";
inline constexpr std::string_view kDuplicateViewId = "ViewId `{}` occurs more than once in the layout";
inline constexpr std::string_view kNotViewLeaf = "expected a ViewerLayout View leaf";
inline constexpr std::string_view kDockTargetUnavailable = "dock target `{}` is not available";
inline constexpr std::string_view kShowFailed = "failed to show View: {}";
inline constexpr std::string_view kAddToTabsFailed = "failed to add View to Tabs: {}";
inline constexpr std::string_view kViewNotLive = "ViewId `{}` is not live";

// Display titles: base titles and numbered ones ("Log #1"), each entry kept
// once allocated, its owner cleared when the view closes.
class TitleIndex {
public:
    struct Entry {
        std::optional<view::ViewId> owner;
        uint32_t next = 1;
    };
    std::string allocate(const std::string& base, view::ViewId id);
    // Clears the owner when `id` owns `title`.
    void release(const std::string& title, view::ViewId id);
    const std::map<std::string, Entry>& entries() const { return entries_; }

private:
    std::map<std::string, Entry> entries_;
};

struct WorkspaceState {
    std::optional<TileId> hovered_tab;
    std::vector<ViewerCommand> pending;
    view::ViewEntities entities;
    TitleIndex titles;
    std::unordered_map<view::ViewId, TileId> view_tiles;
    std::optional<view::ViewId> current_view;

    // The live entity of a view, if any.
    std::optional<velor_app::Entity> live_entity(view::ViewId id, const velor_app::World& world) const;
};

struct MaterializeLayoutError {
    struct DuplicateViewId {
        view::ViewId id;
    };
    std::variant<view::MaterializeViewError, DuplicateViewId> error;
    std::string text() const;
};

struct ViewLifecycleError {
    struct NotViewLeaf {};
    struct DockTargetUnavailable {
        ViewPlacement placement;
    };
    struct UnregisteredIdentity {
        view::ViewIdentity identity;
    };
    std::variant<view::MaterializeViewError, NotViewLeaf, DockTargetUnavailable, UnregisteredIdentity> error;
    std::string text() const;
};

class ViewerWorkspace {
public:
    Tree tree;
    WorkspaceState state;

    static velor_utils::Result<ViewerWorkspace, MaterializeLayoutError> from_layout(const view::ViewerLayout& layout,
                                                                                    velor_app::World& world);

    bool set_visible(view::ViewId id, bool visible, velor_app::World& world);
    bool close(view::ViewId id, velor_app::World& world);
    void remove_leaf(TileId tile, velor_app::World& world);
    void despawn_entities(velor_app::World& world);

    // Applies the pending commands in order; commands queued meanwhile wait.
    void apply_commands(velor_app::World& world);
    std::optional<TileId> resolve_tabs_target(const ViewPlacement& placement) const;
    velor_utils::Result<view::ViewId, ViewLifecycleError> show_declaration_as_root(const view::ViewDeclaration& d,
                                                                                   velor_app::World& world);
    velor_utils::Result<view::ViewId, ViewLifecycleError> show_declaration_in_tabs(const view::ViewDeclaration& d,
                                                                                   TileId tabs,
                                                                                   velor_app::World& world);

    // Applies commands, lays out and draws the tree into `area` of the
    // current ImGui window, strips the per-frame markers of panes not shown,
    // applies the commands queued while drawing.
    void draw(const Rect& area, velor_app::Entity window, velor_app::World& world);

private:
    void apply(ViewerCommand& command, velor_app::World& world);
    velor_utils::Result<view::ViewId, ViewLifecycleError> show(const view::ViewerLayout& layout,
                                                               const ViewPlacement& placement, bool show_at,
                                                               velor_app::World& world);
    velor_utils::Result<view::ViewId, ViewLifecycleError> place_as_sibling(const view::ViewDeclaration& d,
                                                                           view::ViewId sibling,
                                                                           velor_app::World& world);
    std::optional<view::ViewId> choose_auto_sibling(const view::ViewIdentity& identity) const;
    velor_utils::Result<TileId, ViewLifecycleError> materialize_pane(const view::ViewDeclaration& d,
                                                                     velor_app::World& world);
};

// True when the tile is a pane of a viewport view (live entity carrying
// ViewportState) and no other pane, hidden ones included, is one.
bool is_last_viewport(const Tiles& tiles, const view::ViewEntities& entities, const velor_app::World& world,
                      TileId tile);

// Removes ViewActive, ViewHovered and ViewInputOwner, in that order.
void strip_frame_markers(velor_app::World& world, velor_app::Entity entity);

}  // namespace korvane_editor::workspace
