#include "korvane_editor/workspace/workspace.hpp"

#include <algorithm>
#include <limits>

#include "korvane_editor/viewport/viewport.hpp"
#include "velor_log/log.hpp"

namespace korvane_editor::workspace {

using velor_app::Entity;
using velor_app::World;

std::string TitleIndex::allocate(const std::string& base, view::ViewId id) {
    auto found = entries_.find(base);
    if (found == entries_.end()) {
        entries_.emplace(base, Entry{id, 1});
        return base;
    }
    if (!found->second.owner) {
        found->second.owner = id;
        return base;
    }
    uint32_t n = found->second.next;
    std::string candidate;
    for (;;) {
        candidate = fmt::format("{} #{}", base, n);
        auto it = entries_.find(candidate);
        if (it != entries_.end() && it->second.owner) {
            if (n < std::numeric_limits<uint32_t>::max()) ++n;
            continue;
        }
        if (it != entries_.end()) {
            it->second.owner = id;
        } else {
            entries_.emplace(candidate, Entry{id, 1});
        }
        break;
    }
    entries_[base].next = n < std::numeric_limits<uint32_t>::max() ? n + 1 : n;
    return candidate;
}

void TitleIndex::release(const std::string& title, view::ViewId id) {
    auto it = entries_.find(title);
    if (it != entries_.end() && it->second.owner == id) it->second.owner.reset();
}

std::optional<Entity> WorkspaceState::live_entity(view::ViewId id, const World& world) const {
    auto it = entities.find(id);
    if (it == entities.end() || !it->second || !world.alive(*it->second)) return std::nullopt;
    return it->second;
}

std::string MaterializeLayoutError::text() const {
    if (const auto* e = std::get_if<view::MaterializeViewError>(&error)) return e->text();
    return fmt::format(fmt::runtime(kDuplicateViewId), std::get<DuplicateViewId>(error).id.text());
}

std::string ViewLifecycleError::text() const {
    struct Visitor {
        std::string operator()(const view::MaterializeViewError& e) const { return e.text(); }
        std::string operator()(const NotViewLeaf&) const { return std::string(kNotViewLeaf); }
        std::string operator()(const DockTargetUnavailable& e) const {
            return fmt::format(fmt::runtime(kDockTargetUnavailable), e.placement.debug());
        }
        std::string operator()(const UnregisteredIdentity& e) const {
            return fmt::format(fmt::runtime(view::kIdentityNotRegistered), e.identity.text());
        }
    };
    return std::visit(Visitor{}, error);
}

void strip_frame_markers(World& world, Entity entity) {
    world.remove<view::ViewActive>(entity);
    world.remove<view::ViewHovered>(entity);
    world.remove<view::ViewInputOwner>(entity);
}

namespace {

void despawn_warn(World& world, Entity entity) {
    if (!world.despawn(entity)) {
        velor_log::warn(kLogTarget, "entity {} does not exist and cannot be despawned", view::entity_text(entity));
    }
}

struct Builder {
    World& world;
    Tree tree;
    WorkspaceState state;
    std::vector<Entity> spawned;

    velor_utils::Result<TileId, MaterializeLayoutError> node(const view::ViewerLayout& layout) {
        const view::ViewerLayoutKind& kind = *layout.kind;
        using Tag = view::ViewerLayoutKind::Tag;
        if (kind.tag == Tag::View) {
            const view::ViewDeclaration& d = kind.view;
            if (state.view_tiles.count(d.id)) {
                return velor_utils::error(MaterializeLayoutError{MaterializeLayoutError::DuplicateViewId{d.id}});
            }
            auto entity = view::materialize_view(d, world, state.entities);
            if (!entity) return velor_utils::error(MaterializeLayoutError{entity.error()});
            spawned.push_back(*entity);
            const std::string title = state.titles.allocate(d.title, d.id);
            const TileId pane = tree.tiles.insert_pane({title, d.identity, d.id});
            const view::ViewVisibility* visibility = world.get<view::ViewVisibility>(*entity);
            const bool visible = visibility == nullptr || visibility->visible;
            tree.tiles.set_visible(pane, visible);
            state.view_tiles[d.id] = pane;
            if (visible && !state.current_view) state.current_view = d.id;
            return pane;
        }
        std::vector<TileId> children;
        for (const view::ViewerLayout& child : kind.children) {
            auto tile = kind.tag == Tag::Tabs ? node(child) : dock_item(child);
            if (!tile) return tile;
            children.push_back(*tile);
        }
        if (kind.tag == Tag::Tabs) return tree.tiles.insert_tabs(std::move(children));
        return tree.tiles.insert_linear(
            kind.tag == Tag::Horizontal ? ContainerKind::Horizontal : ContainerKind::Vertical, std::move(children));
    }

    velor_utils::Result<TileId, MaterializeLayoutError> dock_item(const view::ViewerLayout& layout) {
        auto tile = node(layout);
        if (tile && layout.declaration() != nullptr) return tree.tiles.insert_tabs({*tile});
        return tile;
    }
};

}  // namespace

velor_utils::Result<ViewerWorkspace, MaterializeLayoutError> ViewerWorkspace::from_layout(
    const view::ViewerLayout& layout, World& world) {
    Builder builder{world, {}, {}, {}};
    auto root = builder.dock_item(layout);
    if (!root) {
        for (Entity entity : builder.spawned) despawn_warn(world, entity);
        return velor_utils::error(root.error());
    }
    builder.tree.root = *root;
    for (const auto& [id, tile] : builder.state.view_tiles) refresh_ancestor_visibility(builder.tree.tiles, tile);
    ViewerWorkspace out;
    out.tree = std::move(builder.tree);
    out.state = std::move(builder.state);
    return out;
}

bool ViewerWorkspace::set_visible(view::ViewId id, bool visible, World& world) {
    auto entity_it = state.entities.find(id);
    auto tile_it = state.view_tiles.find(id);
    if (entity_it == state.entities.end() || !entity_it->second || tile_it == state.view_tiles.end() ||
        !world.alive(*entity_it->second)) {
        return false;
    }
    const Entity entity = *entity_it->second;
    world.insert(entity, view::ViewVisibility{visible});
    if (visible) {
        tree.tiles.set_visible(tile_it->second, true);
    } else {
        strip_frame_markers(world, entity);
        tree.tiles.set_visible(tile_it->second, false);
    }
    refresh_ancestor_visibility(tree.tiles, tile_it->second);
    return true;
}

bool is_last_viewport(const Tiles& tiles, const view::ViewEntities& entities, const World& world, TileId tile) {
    auto is_viewport = [&](const ViewInstance& pane) {
        auto it = entities.find(pane.id);
        return it != entities.end() && it->second && world.alive(*it->second) &&
               world.has<viewport::ViewportState>(*it->second);
    };
    const ViewInstance* pane = tiles.pane(tile);
    if (pane == nullptr || !is_viewport(*pane)) return false;
    size_t count = 0;
    for (const auto& [id, t] : tiles.map()) {
        if (const ViewInstance* p = std::get_if<ViewInstance>(&t); p && is_viewport(*p)) ++count;
    }
    return count == 1;
}

void ViewerWorkspace::remove_leaf(TileId tile, World& world) {
    const ViewInstance* found = tree.tiles.pane(tile);
    if (found == nullptr) return;
    const ViewInstance pane = *found;
    std::optional<Entity>& slot = state.entities[pane.id];
    const std::optional<Entity> entity = std::exchange(slot, std::nullopt);
    if (entity) despawn_warn(world, *entity);
    tree.tiles.detach(tile);
    tree.tiles.remove_recursively(tile);
    if (tree.root == tile) tree.root.reset();
    state.view_tiles.erase(pane.id);
    state.titles.release(pane.title, pane.id);
}

bool ViewerWorkspace::close(view::ViewId id, World& world) {
    if (auto it = state.view_tiles.find(id); it != state.view_tiles.end()) {
        if (is_last_viewport(tree.tiles, state.entities, world, it->second)) return false;
        remove_leaf(it->second, world);
        return true;
    }
    const std::optional<Entity> entity = std::exchange(state.entities[id], std::nullopt);
    if (!entity) return false;
    if (world.alive(*entity)) {
        world.despawn(*entity);
        return true;
    }
    despawn_warn(world, *entity);
    return false;
}

void ViewerWorkspace::despawn_entities(World& world) {
    for (const auto& [id, entity] : state.entities) {
        if (entity) despawn_warn(world, *entity);
    }
}

}  // namespace korvane_editor::workspace
