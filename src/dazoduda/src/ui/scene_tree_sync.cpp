// The scene tree's clicks applied to the meshes' pick selection and to
// SelectionState, one update after the draw that produced them.

#include <unordered_set>

#include "dazoduda/scene.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/ui/selection_state.hpp"
#include "korvane_editor/view/registry.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "velor_log/log.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda::ui::scene_tree {

namespace {

constexpr std::string_view kLogTarget = "dazoduda::ui::scene_tree";

std::string text(velor_app::Entity e) { return korvane_editor::view::entity_text(e); }

// Marks every pickable mesh below one geometry's visual; returns how many.
size_t mark_geometry(velor_app::World& world, velor_app::Entity geom_entity, uint64_t geometry, std::string_view path,
                     velor_app::Entity scene, bool selected) {
    size_t count = 0;
    // The list leaves out geom_entity itself, so a pick component on the geometry's own entity is
    // not touched here.
    for (const velor_app::Entity e : collect_descendant_entities(world, geom_entity)) {
        auto* pick = world.get_mut<render_toolkit::ScenePickSelection>(e);
        // Descendants without a pick component are passed over and do not count towards the
        // result.
        if (pick == nullptr) continue;
        pick->is_selected = selected;
        ++count;
        velor_log::debug(kLogTarget, "Updated descendant mesh entity {} of geom {} ({}) (scene {}), selected: {}",
                         text(e), geometry, path, text(scene), selected);
    }
    return count;
}

}  // namespace

// Walks the VisualChildren links with an explicit stack instead of recursion and leaves the root
// out of the result. An entity is listed when it is found, not when it is expanded: a root with
// children A and B, and A1 below A, gives B, A, A1.
std::vector<velor_app::Entity> collect_descendant_entities(const velor_app::World& world, velor_app::Entity root) {
    std::vector<velor_app::Entity> out;
    // The root counts as visited from the start, so a link that leads back to it neither lists it
    // nor loops.
    std::unordered_set<velor_app::Entity> visited{root};
    std::vector<velor_app::Entity> stack{root};
    while (!stack.empty()) {
        const velor_app::Entity e = stack.back();
        stack.pop_back();
        const VisualChildren* children = world.get<VisualChildren>(e);
        if (children == nullptr) continue;
        for (auto it = children->entities.rbegin(); it != children->entities.rend(); ++it) {
            // insert reports false for an entity seen before; skipping it keeps duplicates out and
            // ends cycles.
            if (!visited.insert(*it).second) continue;
            out.push_back(*it);
            stack.push_back(*it);
        }
    }
    return out;
}

// Turns one item into geometry entities and marks the meshes below them in each visualized scene.
// A geom is used directly, a link stands for its own geometries without those of its child links,
// and a joint stands for the link it belongs to. Indices that do not resolve are logged and
// skipped, so one scene that lacks an entity does not stop the others.
void update_selection_with_entity_map(velor_app::World& world, const SceneTreeItem& item, bool selected,
                                      const velorin_hl::model::view::SceneTreeViewer& viewer) {
    const auto& model = viewer.apparent();
    uint64_t link = 0;
    if (item.kind == SceneTreeItem::Kind::Joint) {
        if (item.index >= model.joints.size()) {
            velor_log::debug(kLogTarget, "Joint {} not found", item.index);
            return;
        }
        link = model.joints[item.index].link;
    } else if (item.kind == SceneTreeItem::Kind::Link) {
        link = item.index;
    }
    size_t count = 0;
    for (const velor_app::Entity scene : world.with<scene::SceneVisualization>()) {
        // Held by value, so the entity lists stay usable while mark_geometry writes to components
        // in the same world.
        const scene::SceneVisualization vis = *world.get<scene::SceneVisualization>(scene);
        if (item.kind == SceneTreeItem::Kind::Geom) {
            if (item.index < vis.geoms.size()) {
                count += mark_geometry(world, vis.geoms[item.index], item.index, "geometry", scene, selected);
            } else {
                velor_log::debug(kLogTarget, "Geom entity for index {} not found in scene {}", item.index, text(scene));
            }
            continue;
        }
        const bool from_joint = item.kind == SceneTreeItem::Kind::Joint;
        // The link must exist both among the scene's link entities and, below, among the model's
        // links. The scene's entry serves just as a check, since the entities to mark are looked
        // up in vis.geoms.
        if (link >= vis.links.size()) {
            if (from_joint) {
                velor_log::debug(kLogTarget, "Link entity for index {} (from joint {}) not found in scene {}", link,
                                 item.index, text(scene));
            } else {
                velor_log::debug(kLogTarget, "Link entity for index {} not found in scene {}", link, text(scene));
            }
            continue;
        }
        if (link >= model.links.size()) {
            velor_log::debug(kLogTarget, "Link index {} not found in scene while updating selection (scene {})", link,
                             text(scene));
            continue;
        }
        for (const uint64_t g : model.links[link].geometries) {
            if (g < vis.geoms.size()) {
                count += mark_geometry(world, vis.geoms[g], g, from_joint ? "joint link" : "link", scene, selected);
            } else {
                velor_log::debug(kLogTarget, "Geom entity for index {} (link {}) not found in scene {}", g, link,
                                 text(scene));
            }
        }
    }
    velor_log::debug(kLogTarget, "Updated {} entities for {} (selected: {})", count, item.debug(), selected);
}

// Copies the new events first and then applies them in order. Order matters, because a plain click
// in the tree queues the Deselected events before the Selected one.
void sync_scene_tree_selection(velor_app::World& world, SceneTreeSyncCursor& cursor) {
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    const auto* messages = world.resource<velor_app::Messages<SceneTreeSelectionEvent>>();
    // Returning here leaves the cursor where it is, so events not yet read are not consumed.
    if (sim == nullptr || messages == nullptr) return;
    std::vector<SceneTreeSelectionEvent> events;
    cursor.events.read(*messages, [&](const SceneTreeSelectionEvent& e) { events.push_back(e); });
    // The events have already been read, so clicks that arrive without a model are dropped instead
    // of being applied to a model loaded later. The same holds if no viewer can be created.
    if (sim->model() == nullptr) return;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim->model());
    if (!viewer) return;
    using Kind = SceneTreeItem::Kind;
    for (const SceneTreeSelectionEvent& event : events) {
        const bool selected = event.kind == SceneTreeSelectionEvent::Kind::Selected;
        update_selection_with_entity_map(world, event.item, selected, *viewer);
        auto* state = world.resource_mut<selection_info::SelectionState>();
        // A joint still marks the meshes of its link above, but it gets no entry in
        // SelectionState.
        if (state == nullptr || event.item.kind == Kind::Joint) continue;
        if (selected) {
            state->select(event.item.kind == Kind::Geom ? selection_info::SelectionEntry::geom(event.item.index)
                                                        : selection_info::SelectionEntry::link(event.item.index));
        } else if (event.item.kind == Kind::Geom) {
            // Also removes a mesh entry with the same geometry index, not just the geom entry.
            state->deselect_geometry(event.item.index);
        } else {
            state->deselect_link(event.item.index);
        }
    }
}

void SceneTreePlugin::build(velor_app::App& app) {
    korvane_editor::view::register_view<SceneTreeInspector>(app);
    app.add_message<SceneTreeSelectionEvent>();
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                   "dazoduda::ui::scene_tree::sync_scene_tree_selection",
                   [cursor = SceneTreeSyncCursor{}](velor_app::SystemContext& c) mutable {
                       sync_scene_tree_selection(c.world, cursor);
                   });
}

}  // namespace dazoduda::ui::scene_tree
