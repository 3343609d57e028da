/*
 * Runs queued viewer commands against the dock tree and decides where a view's pane goes.
 * apply_commands drains state.pending in order, and apply() handles one command by its kind and
 * logs failures. show() reveals a view that is still live or picks a target and hands over to one
 * of three placers: into a tabs group, as a new root, or beside a sibling. The placers get their
 * pane from materialize_pane before they rearrange containers, and on success record it in
 * state.view_tiles and state.current_view, which must agree with the tree.
 */
#include "korvane_editor/workspace/commands.hpp"

#include <algorithm>

#include "korvane_editor/workspace/workspace.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::workspace {

using velor_app::Entity;
using velor_app::World;

std::string ViewPlacement::debug() const {
    // Indexed by the variant's position, so the names must stay in the order of its alternatives.
    constexpr std::string_view kNames[] = {"CurrentTabs", "TabsContaining(..)", "SiblingOf(..)", "AutoSibling"};
    return std::string(kNames[value.index()]);
}

// Puts a backslash before each character with a meaning in a pattern: "a.b-c" becomes "a\.b\-c".
// The reserve covers the worst case, in which the text doubles.
std::string escape_regex(std::string_view text) {
    static constexpr std::string_view kMeta = R"(\^$.|?*+()[]{}-/)";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (kMeta.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

ViewTitleSelection ViewTitleSelection::exact(std::string_view title) {
    // selects() searches for a match anywhere in the title, so the anchors are what makes this
    // exact: "Log" selects "Log" but not "Log 2".
    const std::string pattern = "^(?:" + escape_regex(title) + ")$";
    ViewTitleSelection out;
    try {
        out.include = std::vector<std::regex>{std::regex(pattern, std::regex::ECMAScript)};
    } catch (const std::regex_error&) {
        velor_utils::fatal("escaped title is always a valid regular expression");
    }
    return out;
}

// An exclude match always wins over an include match. An unset include lets any title through to
// the exclude test, whereas a set but empty include list selects nothing, because none_of is true
// for an empty range.
bool ViewTitleSelection::selects(const std::string& title) const {
    auto matches = [&](const std::regex& e) { return std::regex_search(title, e); };
    if (include && std::none_of(include->begin(), include->end(), matches)) return false;
    return std::none_of(exclude.begin(), exclude.end(), matches);
}

// Refuses containers before anything is queued, so the caller learns of it from the result and not
// from a later log line.
bool ViewerCommands::show_at(const view::ViewerLayout& layout, ViewPlacement placement) {
    if (layout.declaration() == nullptr) return false;
    commands.push_back({ViewerCommand::ShowAt{std::move(placement), layout}});
    return true;
}
void ViewerCommands::hide_views(ViewTitleSelection selection) {
    commands.push_back({ViewerCommand::Titles{std::move(selection), TitleAction::Hide}});
}
void ViewerCommands::reveal_views(ViewTitleSelection selection) {
    commands.push_back({ViewerCommand::Titles{std::move(selection), TitleAction::Reveal}});
}

namespace {
ViewLifecycleError dock_unavailable(ViewPlacement placement) {
    return {ViewLifecycleError::DockTargetUnavailable{std::move(placement)}};
}
}  // namespace

void ViewerWorkspace::apply_commands(World& world) {
    // Takes the whole queue out first. A command that gets added to state.pending while these run
    // waits for the next call and does not disturb the loop.
    std::vector<ViewerCommand> queue = std::exchange(state.pending, {});
    for (ViewerCommand& command : queue) apply(command, world);
}

void ViewerWorkspace::apply(ViewerCommand& command, World& world) {
    if (auto* c = std::get_if<ViewerCommand::Show>(&command.value)) {
        if (auto r = show(c->layout, {ViewPlacement::CurrentTabs{}}, false, world); !r) {
            velor_log::error(kLogTarget, fmt::runtime(kShowFailed), r.error().text());
        }
    } else if (auto* c = std::get_if<ViewerCommand::ShowAt>(&command.value)) {
        if (auto r = show(c->layout, c->placement, true, world); !r) {
            velor_log::error(kLogTarget, fmt::runtime(kShowFailed), r.error().text());
        }
    } else if (auto* c = std::get_if<ViewerCommand::AddToTabs>(&command.value)) {
        const view::ViewDeclaration* d = c->layout.declaration();
        // This error stands if the layout is no view leaf; otherwise the block below replaces it.
        velor_utils::Result<view::ViewId, ViewLifecycleError> r =
            velor_utils::error(ViewLifecycleError{ViewLifecycleError::NotViewLeaf{}});
        if (d != nullptr) {
            // Looked up at the time of running, since the tile may have gone or may not be a tabs
            // container by now.
            const Container* tabs = tree.tiles.container(c->tabs);
            r = tabs != nullptr && tabs->kind == ContainerKind::Tabs
                    ? show_declaration_in_tabs(*d, c->tabs, world)
                    : velor_utils::error(dock_unavailable({ViewPlacement::CurrentTabs{}}));
        }
        if (!r) velor_log::error(kLogTarget, fmt::runtime(kAddToTabsFailed), r.error().text());
    } else if (auto* c = std::get_if<ViewerCommand::SetVisibility>(&command.value)) {
        if (!set_visible(c->view, c->visible, world))
            velor_log::warn(kLogTarget, fmt::runtime(kViewNotLive), c->view.text());
    } else if (auto* c = std::get_if<ViewerCommand::Close>(&command.value)) {
        // close() also refuses the last viewport, which is logged the same way.
        if (!close(c->view, world)) velor_log::warn(kLogTarget, fmt::runtime(kViewNotLive), c->view.text());
    } else if (auto* c = std::get_if<ViewerCommand::Titles>(&command.value)) {
        // The ids are gathered before anything is done with them, so that closing a view cannot
        // change the titles while they are being walked.
        std::vector<view::ViewId> owners;
        for (const auto& [title, entry] : state.titles.entries()) {
            if (entry.owner && c->selection.selects(title)) owners.push_back(*entry.owner);
        }
        for (view::ViewId id : owners) {
            if (c->action == TitleAction::Close) {
                close(id, world);
            } else {
                set_visible(id, c->action == TitleAction::Reveal, world);
            }
        }
    }
}

velor_utils::Result<view::ViewId, ViewLifecycleError> ViewerWorkspace::show(const view::ViewerLayout& layout,
                                                                            const ViewPlacement& placement,
                                                                            bool show_at, World& world) {
    const view::ViewDeclaration* d = layout.declaration();
    if (d == nullptr) return velor_utils::error(ViewLifecycleError{ViewLifecycleError::NotViewLeaf{}});
    const bool tabs_target = std::holds_alternative<ViewPlacement::CurrentTabs>(placement.value) ||
                             std::holds_alternative<ViewPlacement::TabsContaining>(placement.value);
    // A view that already has a pane is not built twice. If its entity is alive, the pane is made
    // visible and, for a tabs target, moved there; for a sibling placement it stays where it is.
    // If the entity is dead, the old pane is removed and the view is built anew below.
    if (auto pane = state.view_tiles.find(d->id); pane != state.view_tiles.end()) {
        const TileId tile = pane->second;
        if (state.live_entity(d->id, world)) {
            set_visible(d->id, true, world);
            if (!show_at) return d->id;
            if (tabs_target) {
                const std::optional<TileId> target = resolve_tabs_target(placement);
                if (!target) return velor_utils::error(dock_unavailable(placement));
                // A view already in the target group keeps its position among the tabs; moving it
                // would send it to the end.
                if (tree.tiles.parent_of(tile) != target) {
                    tree.move_to_tabs(tile, *target, tree.tiles.container(*target)->children.size());
                }
                state.current_view = d->id;
            }
            return d->id;
        }
        remove_leaf(tile, world);
    }
    if (!show_at || tabs_target) {
        const std::optional<TileId> target = resolve_tabs_target(placement);
        // A plain show without a target falls back to a new root, but an explicit placement that
        // cannot be met is an error.
        if (show_at && !target) return velor_utils::error(dock_unavailable(placement));
        return target ? show_declaration_in_tabs(*d, *target, world) : show_declaration_as_root(*d, world);
    }
    if (const auto* sibling = std::get_if<ViewPlacement::SiblingOf>(&placement.value)) {
        return place_as_sibling(*d, sibling->view, world);
    }
    // The automatic placement tries a visible view of the same identity first, then the current
    // tabs group, and makes a new root last.
    if (const std::optional<view::ViewId> sibling = choose_auto_sibling(d->identity)) {
        return place_as_sibling(*d, *sibling, world);
    }
    if (const std::optional<TileId> target = resolve_tabs_target({ViewPlacement::CurrentTabs{}})) {
        return show_declaration_in_tabs(*d, *target, world);
    }
    return show_declaration_as_root(*d, world);
}

std::optional<TileId> ViewerWorkspace::resolve_tabs_target(const ViewPlacement& placement) const {
    // Gives the container that directly holds the view, and only if it is a tabs group; an unknown
    // view or one in a linear container gives nothing.
    auto tabs_parent = [&](view::ViewId id) -> std::optional<TileId> {
        auto pane = state.view_tiles.find(id);
        if (pane == state.view_tiles.end()) return std::nullopt;
        const std::optional<TileId> parent = tree.tiles.parent_of(pane->second);
        if (!parent || tree.tiles.container(*parent)->kind != ContainerKind::Tabs) return std::nullopt;
        return parent;
    };
    if (std::holds_alternative<ViewPlacement::CurrentTabs>(placement.value)) {
        if (state.current_view) {
            if (std::optional<TileId> found = tabs_parent(*state.current_view)) return found;
        }
        // Without a usable current view, the first view found from the root stands in for it.
        if (!tree.root) return std::nullopt;
        const std::optional<view::ViewId> first = first_view_in_tile(tree.tiles, *tree.root);
        return first ? tabs_parent(*first) : std::nullopt;
    }
    if (const auto* containing = std::get_if<ViewPlacement::TabsContaining>(&placement.value)) {
        return tabs_parent(containing->view);
    }
    // The sibling placements name no tabs group, so they end up here.
    return std::nullopt;
}

velor_utils::Result<TileId, ViewLifecycleError> ViewerWorkspace::materialize_pane(const view::ViewDeclaration& d,
                                                                                  World& world) {
    // This is the step that can fail, so it precedes the title and the tile and leaves neither
    // behind on an error. The returned pane has no parent yet: the caller has to attach it and
    // enter it in state.view_tiles.
    auto entity = view::materialize_view(d, world, state.entities);
    if (!entity) return velor_utils::error(ViewLifecycleError{entity.error()});
    const std::string title = state.titles.allocate(d.title, d.id);
    return tree.tiles.insert_pane({title, d.identity, d.id});
}

velor_utils::Result<view::ViewId, ViewLifecycleError> ViewerWorkspace::show_declaration_in_tabs(
    const view::ViewDeclaration& d, TileId tabs, World& world) {
    auto pane = materialize_pane(d, world);
    if (!pane) return velor_utils::error(pane.error());
    // Fetched after materialize_pane, so no reference into the tiles is held while a pane is
    // inserted. The caller must have checked that tabs is a container.
    Container& group = *tree.tiles.container(tabs);
    group.children.push_back(*pane);
    group.active = *pane;
    state.view_tiles[d.id] = *pane;
    state.current_view = d.id;
    refresh_ancestor_visibility(tree.tiles, *pane);
    return d.id;
}

velor_utils::Result<view::ViewId, ViewLifecycleError> ViewerWorkspace::show_declaration_as_root(
    const view::ViewDeclaration& d, World& world) {
    auto pane = materialize_pane(d, world);
    if (!pane) return velor_utils::error(pane.error());
    tree.root = tree.tiles.insert_tabs({*pane});
    state.view_tiles[d.id] = *pane;
    state.current_view = d.id;
    return d.id;
}

// Picks the visible pane of the same identity whose parent has the largest area: between parents
// of 1200 and 800, the pane in the first is chosen. Equal areas go to the smaller view id, which
// makes the result independent of the order of the map.
std::optional<view::ViewId> ViewerWorkspace::choose_auto_sibling(const view::ViewIdentity& identity) const {
    std::optional<view::ViewId> best;
    // Starts below zero so that a parent without a rectangle, counted as area 0, can still be
    // chosen.
    float best_area = -1.0f;
    for (const auto& [id, tile] : tree.tiles.map()) {
        const ViewInstance* pane = std::get_if<ViewInstance>(&tile);
        if (pane == nullptr || !(pane->identity == identity) || !tree.tiles.is_visible(id)) continue;
        const std::optional<TileId> parent = tree.tiles.parent_of(id);
        if (!parent) continue;
        const std::optional<Rect> rect = tree.tiles.rect(*parent);
        const float area = rect ? rect->area() : 0.0f;
        if (area > best_area || (area == best_area && best && pane->id < *best)) {
            best_area = area;
            best = pane->id;
        }
    }
    return best;
}

velor_utils::Result<view::ViewId, ViewLifecycleError> ViewerWorkspace::place_as_sibling(const view::ViewDeclaration& d,
                                                                                        view::ViewId sibling,
                                                                                        World& world) {
    const ViewPlacement failure{ViewPlacement::SiblingOf{sibling}};
    auto sibling_pane = state.view_tiles.find(sibling);
    if (sibling_pane == state.view_tiles.end()) return velor_utils::error(dock_unavailable(failure));
    const std::optional<TileId> group = tree.tiles.parent_of(sibling_pane->second);
    if (!group || tree.tiles.container(*group)->kind != ContainerKind::Tabs) {
        return velor_utils::error(dock_unavailable(failure));
    }
    // The surroundings are read before the new tiles go in, and the checks above come before
    // materialize_pane, so an unusable sibling costs no entity.
    const std::optional<TileId> outer = tree.tiles.parent_of(*group);
    const std::optional<Rect> group_rect = tree.tiles.rect(*group);
    auto pane = materialize_pane(d, world);
    if (!pane) return velor_utils::error(pane.error());
    const TileId added = tree.tiles.insert_tabs({*pane});
    Container* parent = outer ? tree.tiles.container(*outer) : nullptr;
    if (parent != nullptr && parent->is_linear()) {
        const auto at = std::find(parent->children.begin(), parent->children.end(), *group);
        // The new group gets the sibling's share and the place right after it: shares of 2 and 1
        // with the first as sibling become 2, 2 and 1.
        parent->shares[added] = parent->share_of(*group);
        parent->children.insert(at + 1, added);
    } else {
        // With no row or column to join, the two groups get a new one. A group of 300 by 800 is
        // split vertically and any that is not taller than wide horizontally, as is one whose size
        // is not known yet.
        const bool tall = group_rect && group_rect->width() < group_rect->height();
        const TileId wrapper =
            tree.tiles.insert_linear(tall ? ContainerKind::Vertical : ContainerKind::Horizontal, {*group, added});
        if (parent != nullptr) {
            // Looked up again because insert_linear has added a tile since, which may have made
            // the earlier pointer invalid.
            parent = tree.tiles.container(*outer);
            auto at = std::find(parent->children.begin(), parent->children.end(), *group);
            *at = wrapper;
            // The wrapper takes over the active role with the place; otherwise the parent would go
            // on naming a tile that is no longer its child.
            if (parent->active == *group) parent->active = wrapper;
        } else if (tree.root == *group) {
            tree.root = wrapper;
        } else {
            // Reached when the group has neither a parent nor the role of root, so there is
            // nowhere to hang the wrapper. The tiles made above are taken out again before the
            // error is returned.
            tree.tiles.erase_tile(wrapper);
            tree.tiles.erase_tile(added);
            remove_leaf(*pane, world);
            return velor_utils::error(dock_unavailable(failure));
        }
    }
    // Recorded only once the pane has its place in the tree, so the error returns above never
    // leave an entry for it.
    state.view_tiles[d.id] = *pane;
    state.current_view = d.id;
    return d.id;
}

}  // namespace korvane_editor::workspace
