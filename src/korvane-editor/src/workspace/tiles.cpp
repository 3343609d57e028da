#include "korvane_editor/workspace/tiles.hpp"

#include <algorithm>
#include <cmath>

namespace korvane_editor::workspace {

std::string_view container_kind_name(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::Tabs:
            return "Tabs";
        case ContainerKind::Horizontal:
            return "Horizontal";
        case ContainerKind::Vertical:
            return "Vertical";
        case ContainerKind::Grid:
            return "Grid";
    }
    return "Tabs";
}

TileId Tiles::insert_pane(ViewInstance pane) {
    const TileId id = next_id_++;
    tiles_.emplace(id, Tile(std::move(pane)));
    return id;
}

TileId Tiles::insert_container(Container container) {
    const TileId id = next_id_++;
    tiles_.emplace(id, Tile(std::move(container)));
    return id;
}

TileId Tiles::insert_tabs(std::vector<TileId> children) {
    Container tabs{ContainerKind::Tabs, std::move(children), std::nullopt, {}};
    if (!tabs.children.empty()) tabs.active = tabs.children.front();
    return insert_container(std::move(tabs));
}

TileId Tiles::insert_linear(ContainerKind kind, std::vector<TileId> children) {
    Container linear{kind, std::move(children), std::nullopt, {}};
    for (TileId child : linear.children) linear.shares[child] = 1.0f;
    return insert_container(std::move(linear));
}

namespace {

// One body for the mutable and the const look-ups: the tile of an id, or null.
template <class Map>
auto* find_tile(Map& tiles, TileId id) {
    auto it = tiles.find(id);
    return it == tiles.end() ? nullptr : &it->second;
}

// The tile as one kind (a pane or a container), or null.
template <class Kind, class T>
auto* tile_as(T* tile) {
    return tile ? std::get_if<Kind>(tile) : nullptr;
}

}  // namespace

Tile* Tiles::get(TileId id) { return find_tile(tiles_, id); }
const Tile* Tiles::get(TileId id) const { return find_tile(tiles_, id); }
ViewInstance* Tiles::pane(TileId id) { return tile_as<ViewInstance>(get(id)); }
const ViewInstance* Tiles::pane(TileId id) const { return tile_as<ViewInstance>(get(id)); }
Container* Tiles::container(TileId id) { return tile_as<Container>(get(id)); }
const Container* Tiles::container(TileId id) const { return tile_as<Container>(get(id)); }

std::optional<TileId> Tiles::parent_of(TileId child) const {
    for (const auto& [id, tile] : tiles_) {
        if (const Container* c = std::get_if<Container>(&tile)) {
            if (std::find(c->children.begin(), c->children.end(), child) != c->children.end()) return id;
        }
    }
    return std::nullopt;
}

void Tiles::remove_recursively(TileId id) {
    auto it = tiles_.find(id);
    if (it == tiles_.end()) return;
    std::vector<TileId> children;
    if (const Container* c = std::get_if<Container>(&it->second)) children = c->children;
    tiles_.erase(it);
    invisible_.erase(id);
    rects_.erase(id);
    for (TileId child : children) remove_recursively(child);
}

void Tiles::detach(TileId id) {
    const std::optional<TileId> parent = parent_of(id);
    if (!parent) return;
    Container& c = *container(*parent);
    const auto pos = std::find(c.children.begin(), c.children.end(), id);
    const size_t index = static_cast<size_t>(pos - c.children.begin());
    c.children.erase(pos);
    c.shares.erase(id);
    if (c.active == id) {
        c.active = c.children.empty() ? std::nullopt
                                      : std::optional<TileId>(c.children[std::min(index, c.children.size() - 1)]);
    }
}

void Tiles::set_visible(TileId id, bool visible) {
    if (visible) {
        invisible_.erase(id);
    } else {
        invisible_.insert(id);
    }
}

std::optional<Rect> Tiles::rect(TileId id) const {
    auto it = rects_.find(id);
    if (it == rects_.end()) return std::nullopt;
    return it->second;
}

namespace {

struct Action {
    enum Kind { Keep, Remove, Replace } kind = Keep;
    TileId with = 0;
};

Action simplify_tile(Tiles& tiles, TileId id, const SimplificationOptions& options) {
    Container* found = tiles.container(id);
    if (found == nullptr) return tiles.contains(id) ? Action{} : Action{Action::Remove, 0};
    // Children first; a child id whose tile is gone is dropped.
    std::vector<TileId> children = found->children;
    std::vector<TileId> kept;
    for (TileId child : children) {
        const Action action = simplify_tile(tiles, child, options);
        Container& c = *tiles.container(id);
        if (action.kind == Action::Keep) {
            kept.push_back(child);
        } else if (action.kind == Action::Replace) {
            tiles.erase_tile(child);
            kept.push_back(action.with);
            if (c.shares.count(child)) c.shares[action.with] = c.shares[child];
            c.shares.erase(child);
            if (c.active == child) c.active = action.with;
        } else {
            tiles.erase_tile(child);
            c.shares.erase(child);
            if (c.active == child) c.active.reset();
        }
    }
    Container& c = *tiles.container(id);
    c.children = std::move(kept);
    if (c.kind == ContainerKind::Tabs && !c.active && !c.children.empty()) c.active = c.children.front();

    if (c.is_linear() && options.join_nested_linear_containers) {
        std::vector<TileId> joined;
        std::unordered_map<TileId, float> shares;
        for (TileId child : c.children) {
            const Container* inner = tiles.container(child);
            if (inner != nullptr && inner->kind == c.kind) {
                float inner_total = 0.0f;
                for (TileId g : inner->children) inner_total += inner->share_of(g);
                const float outer = c.share_of(child);
                for (TileId g : inner->children) {
                    joined.push_back(g);
                    shares[g] = inner_total > 0.0f ? outer * inner->share_of(g) / inner_total : outer;
                }
                tiles.erase_tile(child);
            } else {
                joined.push_back(child);
                shares[child] = c.share_of(child);
            }
        }
        Container& again = *tiles.container(id);
        again.children = std::move(joined);
        again.shares = std::move(shares);
    }

    Container& done = *tiles.container(id);
    if (done.children.empty()) {
        const bool prune = done.kind == ContainerKind::Tabs ? options.prune_empty_tabs : options.prune_empty_containers;
        if (prune) return {Action::Remove, 0};
    } else if (done.children.size() == 1) {
        const TileId only = done.children.front();
        if (done.kind == ContainerKind::Tabs) {
            if (options.prune_single_child_tabs && !(options.all_panes_must_have_tabs && tiles.pane(only))) {
                return {Action::Replace, only};
            }
        } else if (options.prune_single_child_containers) {
            return {Action::Replace, only};
        }
    }
    return {};
}

}  // namespace

void Tree::simplify(const SimplificationOptions& options) {
    if (root) {
        const Action action = simplify_tile(tiles, *root, options);
        if (action.kind != Action::Keep) tiles.erase_tile(*root);
        if (action.kind == Action::Remove) {
            root.reset();
        } else if (action.kind == Action::Replace) {
            root = action.with;
        }
    }
    if (options.all_panes_must_have_tabs && root) {
        if (tiles.pane(*root)) root = tiles.insert_tabs({*root});
        std::vector<TileId> containers;
        for (const auto& [id, tile] : tiles.tiles_) {
            if (const Container* c = std::get_if<Container>(&tile); c && c->kind != ContainerKind::Tabs) {
                containers.push_back(id);
            }
        }
        for (TileId id : containers) {
            std::vector<TileId> children = tiles.container(id)->children;
            for (TileId& child : children) {
                if (tiles.pane(child)) {
                    const TileId tabs = tiles.insert_tabs({child});
                    if (!tiles.is_visible(child)) tiles.set_visible(tabs, false);
                    Container& c = *tiles.container(id);
                    c.shares[tabs] = c.share_of(child);
                    c.shares.erase(child);
                    child = tabs;
                }
            }
            tiles.container(id)->children = std::move(children);
        }
    }
}

void Tree::gc(const std::function<bool(const ViewInstance&)>& retain) {
    std::set<TileId> reachable;
    std::vector<TileId> stack;
    if (root) stack.push_back(*root);
    while (!stack.empty()) {
        const TileId id = stack.back();
        stack.pop_back();
        if (!tiles.contains(id) || !reachable.insert(id).second) continue;
        if (const Container* c = tiles.container(id)) stack.insert(stack.end(), c->children.begin(), c->children.end());
    }
    std::vector<TileId> drop;
    for (const auto& [id, tile] : tiles.tiles_) {
        const ViewInstance* pane = std::get_if<ViewInstance>(&tile);
        if (!reachable.count(id) || (pane && retain && !retain(*pane))) drop.push_back(id);
    }
    for (TileId id : drop) {
        tiles.tiles_.erase(id);
        tiles.invisible_.erase(id);
        tiles.rects_.erase(id);
    }
}

std::optional<TileId> Tree::shown_tab(TileId tabs) const {
    const Container* c = tiles.container(tabs);
    if (c == nullptr) return std::nullopt;
    if (c->active && tiles.contains(*c->active) && tiles.is_visible(*c->active)) return c->active;
    for (TileId child : c->children) {
        if (tiles.contains(child) && tiles.is_visible(child)) return child;
    }
    return std::nullopt;
}

namespace {

// The visible children of a container, in order, and the sum of their shares.
struct ShownChildren {
    std::vector<TileId> ids;
    float total = 0.0f;
};
ShownChildren shown_children(const Tiles& tiles, const Container& c) {
    ShownChildren shown;
    for (TileId child : c.children) {
        if (tiles.contains(child) && tiles.is_visible(child)) {
            shown.ids.push_back(child);
            shown.total += c.share_of(child);
        }
    }
    return shown;
}

void layout_tile(Tree& tree, Tiles& tiles, std::map<TileId, Rect>& rects, TileId id, const Rect& area,
                 const LayoutOptions& options) {
    if (!tiles.contains(id) || !tiles.is_visible(id)) return;
    rects[id] = area;
    const Container* c = tiles.container(id);
    if (c == nullptr) return;
    if (c->kind == ContainerKind::Tabs) {
        if (const std::optional<TileId> shown = tree.shown_tab(id)) {
            const Rect body{area.min_x, std::min(area.min_y + options.tab_bar_height, area.max_y), area.max_x,
                            area.max_y};
            layout_tile(tree, tiles, rects, *shown, body, options);
        }
        return;
    }
    if (!c->is_linear()) return;  // grids are kept as data only
    const auto [shown, total] = shown_children(tiles, *c);
    if (shown.empty() || total <= 0.0f) return;
    const bool row = c->kind == ContainerKind::Horizontal;
    const float extent = row ? area.width() : area.height();
    const float available = std::max(0.0f, extent - options.gap_width * static_cast<float>(shown.size() - 1));
    float cursor = row ? area.min_x : area.min_y;
    const std::unordered_map<TileId, float> shares = c->shares;
    for (TileId child : shown) {
        const auto it = shares.find(child);
        const float size = available * (it == shares.end() ? 1.0f : it->second) / total;
        const Rect part = row ? Rect{cursor, area.min_y, cursor + size, area.max_y}
                              : Rect{area.min_x, cursor, area.max_x, cursor + size};
        layout_tile(tree, tiles, rects, child, part, options);
        cursor += size + options.gap_width;
    }
}

}  // namespace

void Tree::layout(const Rect& area, const LayoutOptions& options) {
    tiles.rects_.clear();
    if (root) layout_tile(*this, tiles, tiles.rects_, *root, area, options);
}

void Tree::drag_separator(TileId id, size_t index, float delta) {
    Container* c = tiles.container(id);
    if (c == nullptr || !c->is_linear()) return;
    const auto [shown, total] = shown_children(tiles, *c);
    const std::optional<Rect> area = tiles.rect(id);
    if (index + 1 >= shown.size() || !area) return;
    const bool row = c->kind == ContainerKind::Horizontal;
    const float extent = row ? area->width() : area->height();
    if (extent <= 0.0f) return;
    const TileId left = shown[index], right = shown[index + 1];
    const float a = c->share_of(left), b = c->share_of(right);
    // Neither side shrinks below a tenth of the pair's share.
    const float floor_share = 0.1f * (a + b);
    const float moved = std::clamp(delta * total / extent, floor_share - a, b - floor_share);
    c->shares[left] = a + moved;
    c->shares[right] = b - moved;
}

bool Tree::move_to_tabs(TileId tile, TileId tabs, size_t index) {
    if (tile == tabs || !tiles.contains(tile) || tiles.container(tabs) == nullptr ||
        tiles.container(tabs)->kind != ContainerKind::Tabs) {
        return false;
    }
    // A tile cannot move into a group below itself.
    for (std::optional<TileId> up = tabs; up; up = tiles.parent_of(*up)) {
        if (*up == tile) return false;
    }
    if (root == tile) return false;
    tiles.detach(tile);
    Container& target = *tiles.container(tabs);
    index = std::min(index, target.children.size());
    target.children.insert(target.children.begin() + static_cast<std::ptrdiff_t>(index), tile);
    target.active = tile;
    return true;
}

std::vector<TileId> Tree::panes() const {
    std::vector<TileId> out;
    for (const auto& [id, tile] : tiles.map()) {
        if (std::holds_alternative<ViewInstance>(tile)) out.push_back(id);
    }
    return out;
}

std::optional<TileId> first_pane_in_tile(const Tiles& tiles, TileId tile) {
    const Tile* found = tiles.get(tile);
    if (found == nullptr) return std::nullopt;
    if (std::holds_alternative<ViewInstance>(*found)) return tile;
    for (TileId child : std::get<Container>(*found).children) {
        if (std::optional<TileId> hit = first_pane_in_tile(tiles, child)) return hit;
    }
    return std::nullopt;
}

std::optional<view::ViewId> first_view_in_tile(const Tiles& tiles, TileId tile) {
    const ViewInstance* pane = first_view_instance_in_tile(tiles, tile);
    return pane ? std::optional<view::ViewId>(pane->id) : std::nullopt;
}

const ViewInstance* first_view_instance_in_tile(const Tiles& tiles, TileId tile) {
    const std::optional<TileId> pane = first_pane_in_tile(tiles, tile);
    return pane ? tiles.pane(*pane) : nullptr;
}

void refresh_ancestor_visibility(Tiles& tiles, TileId tile) {
    for (std::optional<TileId> parent = tiles.parent_of(tile); parent; parent = tiles.parent_of(*parent)) {
        const Container& c = *tiles.container(*parent);
        const bool visible =
            std::any_of(c.children.begin(), c.children.end(), [&](TileId child) { return tiles.is_visible(child); });
        tiles.set_visible(*parent, visible);
    }
}

}  // namespace korvane_editor::workspace
