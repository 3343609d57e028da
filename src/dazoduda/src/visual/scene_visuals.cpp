/*
 * Builds the drawn side of a loaded model and keeps it in step with the simulation. Spawning
 * creates a root per world, sorts the new entities by model index and stores them on the scene
 * entity, in a SceneVisualization and a SceneVisualParts. The later syncs rely on that order: they
 * find geometry roots, links and cameras by position in those lists and write poses, shifted by
 * the world's offset, to their transforms. Link poses come either from the simulator's state or
 * from the caller, and both ways share the same placement code.
 */
#include "dazoduda/visual/scene_visuals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "dazoduda/command.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/visual/geom_visuals.hpp"
#include "dazoduda/visual/gizmo_tags.hpp"
#include "dazoduda/visual/part_picking.hpp"
#include "dazoduda/visual/scene_cameras.hpp"
#include "korvane_profiler/custom_metrics/enable.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/scene/spawn_scene.hpp"
#include "velor_app/asset/server.hpp"
#include "velor_log/log.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velor_utils/fatal.hpp"

namespace dazoduda::visual {

using render_toolkit::Transform;
using render_toolkit::scene::SceneGeometry;
using render_toolkit::scene::SceneMember;
using render_toolkit::scene::SceneMeta;
using velor_app::Entity;
using ui::scene_tree::VisualChildren;

velor_utils::Result<void> spawn_scene_visuals(velor_app::World& world, const velorin_core::model::Model& model,
                                              const io::SceneLoadingSettings& settings, std::span<const Entity> scenes,
                                              const std::string& asset_root) {
    const korvane_profiler::custom_metrics::enable::ScopeCost cost("spawn_visual");
    // Without an asset server nothing is spawned, and that counts as success.
    if (!world.has_resource<velor_app::asset::AssetServer>()) return {};
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) return velor_utils::error(viewer.error());
    render_toolkit::scene::SceneLoadingSettings visual;
    visual.worlds = uint32_t(scenes.size());
    visual.simplify_render_mesh = settings.simplify_render_mesh;
    for (const io::SceneInstanceSettings& instance : settings.instances) {
        visual.offsets.push_back(korvane_math::Vec3{{instance.offset[0], instance.offset[1], instance.offset[2]}});
    }
    // Shared lights: world 0 spawns them, on every world's layers.
    visual.lights_in_system_layers = settings.share_lights_between_envs;
    for (size_t w = 0; w < settings.instances.size(); ++w) {
        const io::SceneInstanceSettings& instance = settings.instances[w];
        // With three worlds that all want lights, sharing gives the flags true, false, false. If
        // world 0 does not want lights, sharing leaves all these flags false.
        visual.per_world.push_back({instance.spawn_lights && (w == 0 || !settings.share_lights_between_envs),
                                    instance.spawn_cameras, instance.extra});
    }
    visual.shadows = settings.enable_shadow;
    // The spawn reads the model only while it runs.
    const std::shared_ptr<const velorin_core::model::Model> borrowed(std::shared_ptr<void>{}, &model);
    // borrowed points at the model but has no owner, so dropping it does not delete the model.
    auto roots = render_toolkit::scene::SpawnSceneFromModel{borrowed, visual, asset_root}.apply(world);
    if (!roots) return velor_utils::error(roots.error());
    spawn_system_camera(world, model);

    velorin_core::data::InstanceState rest = velorin_hl::data::make_data(model);
    // Must run before the get_pose(rest) calls below, which place geometry and gizmo tags from the
    // link poses of this state.
    velorin::simulator::forward_kinematic(model, rest);
    const uint64_t geometries = viewer->apparent().geometries.size();
    // The spawned parts and cameras by world, from their roots' SceneMeta.
    std::vector<SceneVisualParts> parts_of(roots->size());
    std::vector<std::vector<std::pair<uint64_t, Entity>>> cameras_of(roots->size());
    std::vector<std::vector<std::pair<uint64_t, Entity>>> links_of(roots->size());
    for (const Entity e : world.with<SceneMember>()) {
        const auto* meta = world.get<SceneMeta>(world.get<SceneMember>(e)->root);
        // A member whose root has no SceneMeta, or has a world index past the new roots, goes into
        // no list here.
        if (meta == nullptr || meta->world >= roots->size()) continue;
        if (const auto* g = world.get<SceneGeometry>(e)) parts_of[meta->world].parts.emplace_back(g->index, e);
        if (const auto* c = world.get<render_toolkit::scene::SceneCamera>(e)) {
            cameras_of[meta->world].emplace_back(c->index, e);
        }
        if (const auto* l = world.get<render_toolkit::scene::SceneLink>(e))
            links_of[meta->world].emplace_back(l->index, e);
    }
    // One object for the whole spawn, so worlds that share mesh assets also share their picking
    // trees.
    PartPicking picking(world);
    // Bounded by both lists: a scene without a root gets no components.
    for (size_t w = 0; w < scenes.size() && w < roots->size(); ++w) {
        const Entity root = (*roots)[w];
        const korvane_math::Vec3 offset = world.get<SceneMeta>(root)->offset;
        scene::SceneVisualization vis;
        vis.root = root;
        vis.instance = w;
        SceneVisualParts& parts = parts_of[w];
        auto& cameras = cameras_of[w];
        // The geometry loop below walks this list once from front to back, so it needs ascending
        // indices. Parts of one geometry may come in any order among themselves.
        std::sort(parts.parts.begin(), parts.parts.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Entry c is model camera c, so that every world's cameras line up with the model's poses.
        const auto* model_cameras = velorin::plugins::camera::cameras(model);
        // With three model cameras of which only 0 and 2 were spawned, the list is e0,
        // kNotDrawnCamera, e2; position 2 still means camera 2.
        vis.cameras.assign(model_cameras != nullptr ? model_cameras->cameras.size() : 0, scene::kNotDrawnCamera);
        for (const auto& [index, e] : cameras) {
            if (index < vis.cameras.size()) vis.cameras[index] = e;
        }
        // Takes the index and entity pairs rather than vis.cameras, so it meets no kNotDrawnCamera
        // entries.
        set_scene_camera_targets(world, model, cameras);
        // Each geometry gets a root entity (bare for a geometry that is not
        // drawn, so that the list stays in model order) whose children are
        // its drawn parts, each selectable and highlighted when selected.
        size_t next = 0;
        // With part indices 0, 0, 2, geometry 0 takes the first two, geometry 1 finds none and
        // gets a bare root, and geometry 2 takes the third. next never moves back.
        for (uint64_t g = 0; g < geometries; ++g) {
            while (next < parts.parts.size() && parts.parts[next].first < g) ++next;
            VisualChildren children;
            for (size_t p = next; p < parts.parts.size() && parts.parts[p].first == g; ++p) {
                const Entity part = parts.parts[p].second;
                picking.add(part, scenes[w], g);
                children.entities.push_back(part);
            }
            // The shape it shows, which a world's overrides change (none for a left-out infinite plane).
            const auto& record = viewer->apparent().geometries[g].geometry;
            std::optional<geom::GeomVisualShown> shown;
            // An infinite plane is recorded only where the world's extra flag is set; a world
            // beyond the settings list counts as having it set.
            if (record.shape != korvane_scene_descriptor::multibody::geom::ShapeType::InfinitePlane ||
                (w < settings.instances.size() ? settings.instances[w].extra : true)) {
                shown = geom::GeomVisualShown{{viewer->mesh_variant_sets().default_selection(record), record.size}, {}};
                for (const Entity part : children.entities) {
                    const auto* mesh = world.get<render_toolkit::app::Mesh3d>(part);
                    const auto* material =
                        world.get<velor_app::material::MeshMaterial<render_toolkit::app::TexturedMaterial>>(part);
                    // Such a part stays a child of its geometry but is left out of the spawned
                    // list.
                    if (mesh == nullptr || material == nullptr) continue;
                    // Scale comes from the part itself; translation and rotation stay neutral
                    // unless the part has its own PartOffset.
                    render_toolkit::Transform local{korvane_math::Vec3::zero(), korvane_math::Quat::identity(),
                                                    world.get<Transform>(part)->scale};
                    if (const auto* offset = world.get<render_toolkit::scene::PartOffset>(part)) {
                        local.translation = offset->translation;
                        local.rotation = offset->rotation;
                    }
                    shown->spawned.push_back({mesh->handle, material->handle, local});
                }
            }
            const auto pose = velorin_hl::model::geometry::GeometryView(*viewer, g).get_pose(rest);
            // The loop over the children is done by now, so they can be moved away. Only a bare
            // root carries SceneGeometry; otherwise the parts carry it.
            const Entity geometry = children.entities.empty()
                                        ? world.spawn_with(Transform{pose.translation + offset, pose.rotation},
                                                           SceneMember{root}, SceneGeometry{g})
                                        : world.spawn_with(Transform{pose.translation + offset, pose.rotation},
                                                           SceneMember{root}, std::move(children));
            world.insert(geometry, render_toolkit::VisualEntityIndex{g, scenes[w]});
            if (shown) world.insert(geometry, std::move(*shown));
            vis.geoms.push_back(geometry);
        }
        // The spawn made the links' entities (its lights ride on them).
        auto& spawned_links = links_of[w];
        // place_world reads position l as link l, so the order in which the entities were found is
        // not enough.
        std::sort(spawned_links.begin(), spawned_links.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, e] : spawned_links) vis.links.push_back(e);
        // Seeded from world 0 alone, once its geometry list is complete. The flag is true when
        // simplifying was asked for or when there are more scenes than kSimplifyAboveWorlds.
        if (w == 0) geom::seed_geom_visuals(world, vis.geoms, settings.simplify_render_mesh || scenes.size() > render_toolkit::scene::kSimplifyAboveWorlds);
        spawn_gizmo_tags(world, model, *viewer, [&](uint64_t link) { return viewer->link(link).get_pose(rest); },
                         scenes[w], root, offset);
        // Moved only now, since the seeding above still reads vis.geoms.
        world.insert(scenes[w], std::move(vis));
        world.insert(scenes[w], std::move(parts));
    }
    return {};
}

namespace {

void place(velor_app::World& world, Entity target, const korvane_math::Vec3& at, const korvane_math::Quat& rotation) {
    // Scale is kept, and an entity without a Transform is passed over.
    if (auto* t = world.get_mut<Transform>(target)) {
        t->translation = at;
        t->rotation = rotation;
    }
}

korvane_math::Vec3 scene_offset(const velor_app::World& world, const scene::SceneVisualization& vis) {
    const auto* meta = world.get<SceneMeta>(vis.root);
    return meta ? meta->offset : korvane_math::Vec3::zero();
}

// The parts, geometry roots, links and gizmo tags of one world at those link poses.
void place_world(velor_app::World& world, const velorin_core::model::Model& model,
                 const velorin_hl::model::view::SceneTreeViewer& viewer, Entity scene, const LinkPoseOf& link_pose) {
    // Dereferenced unchecked: callers must make sure the scene has a SceneVisualization.
    const scene::SceneVisualization& vis = *world.get<scene::SceneVisualization>(scene);
    const korvane_math::Vec3 offset = scene_offset(world, vis);
    if (const auto* parts = world.get<SceneVisualParts>(scene)) {
        for (const auto& [g, part] : parts->parts) {
            const Pose pose = geometry_pose(viewer, g, link_pose);
            if (const auto* local = world.get<render_toolkit::scene::PartOffset>(part)) {
                // A shared mesh part keeps its own placement inside the geometry.
                const Transform at = render_toolkit::scene::placed_part(Transform{pose.translation, pose.rotation},
                                                                        Transform{local->translation, local->rotation});
                // The world offset is added after the part is placed in its geometry, so no
                // rotation acts on it.
                place(world, part, at.translation + offset, at.rotation);
            } else {
                place(world, part, pose.translation + offset, pose.rotation);
            }
        }
    }
    // Roots and parts both get full world poses; neither is written relative to the other.
    for (uint64_t g = 0; g < vis.geoms.size(); ++g) {
        if (world.has<render_toolkit::app::Mesh3d>(vis.geoms[g])) continue;  // a drawn part, moved above
        const Pose pose = geometry_pose(viewer, g, link_pose);
        place(world, vis.geoms[g], pose.translation + offset, pose.rotation);
    }
    const uint64_t links = viewer.apparent().links.size();
    // Stops at the shorter of the stored list and the model's links, so link_pose is asked only
    // for links the model has.
    for (uint64_t l = 0; l < vis.links.size() && l < links; ++l) {
        const Pose pose = link_pose(l);
        place(world, vis.links[l], pose.translation + offset, pose.rotation);
    }
    sync_gizmo_tags(world, model, viewer, link_pose, scene, offset);
}

}  // namespace

void sync_scene_visuals(velor_app::World& world) {
    // Both run before the simulator check, so they happen even when there is no model to take
    // poses from.
    follow_main_camera(world);
    geom::sync_geom_visuals(world);
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    if (sim == nullptr || sim->model() == nullptr) return;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim->model());
    // Ends the sync quietly, unlike sync_link_visuals, which returns the error.
    if (!viewer) return;
    for (const Entity e : world.with<command::SyncSceneVisualFromPhysics, scene::SceneVisualization>()) {
        const uint64_t instance = world.get<command::SyncSceneVisualFromPhysics>(e)->instance;
        // An instance number beyond the simulator's list leaves that scene at its last poses.
        if (instance >= sim->instances().size()) continue;
        const velorin_core::data::InstanceState& state = sim->instances()[instance].data;
        place_world(world, *sim->model(), *viewer, e,
                    [&](uint64_t link) { return viewer->link(link).get_pose(state); });
        if (const auto* cameras = state.try_get<velorin::plugins::camera::CameraData>()) {
            // A world spawned without its cameras has none to move.
            const size_t count = std::min(cameras->poses.size(), world.get<scene::SceneVisualization>(e)->cameras.size());
            std::vector<Pose> poses;
            poses.reserve(count);
            for (size_t c = 0; c < count; ++c) poses.push_back({cameras->poses[c].rotation, cameras->poses[c].position});
            // count was cut to the stored cameras because this call treats more poses than cameras
            // as fatal.
            sync_camera_pose_to_visual(world, e, poses);
        }
    }
}

void set_scene_visible(velor_app::World& world, velor_app::Entity scene, bool visible) {
    const auto* vis = world.get<scene::SceneVisualization>(scene);
    if (vis == nullptr) return;
    const Entity root = vis->root;
    // The root is set by itself, as it need not have a mesh or point cloud and the loop below
    // would then pass it over.
    if (auto* shown = world.get_mut<render_toolkit::app::Visibility>(root)) shown->visible = visible;
    for (const Entity e : world.with<SceneMember, render_toolkit::app::Visibility>()) {
        if (world.get<SceneMember>(e)->root != root) continue;
        // Lights stay: a world's lights may light the others too.
        if (!world.has<render_toolkit::app::Mesh3d>(e) && !world.has<render_toolkit::app::PointCloud>(e)) continue;
        world.get_mut<render_toolkit::app::Visibility>(e)->visible = visible;
    }
}

velor_utils::Result<void> sync_link_visuals(velor_app::World& world, velor_app::Entity scene,
                                            std::span<const Pose> link_poses) {
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    // A missing model or a scene that was never drawn is no error: there is nothing to move.
    if (sim == nullptr || sim->model() == nullptr || !world.has<scene::SceneVisualization>(scene)) return {};
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim->model());
    if (!viewer) return velor_utils::error(viewer.error());
    // The whole link list is checked before anything moves, so a dead entity stops the call ahead
    // of a half-done update.
    for (const Entity link : world.get<scene::SceneVisualization>(scene)->links) {
        if (!world.alive(link)) velor_utils::fatal(kInvalidEntity);
    }
    // With two poses for five links, links 2 to 4 take a default Pose.
    place_world(world, *sim->model(), *viewer, scene, [&](uint64_t link) {
        return link < link_poses.size() ? link_poses[link] : Pose{};
    });
    return {};
}

void sync_camera_pose_to_visual(velor_app::World& world, velor_app::Entity scene, std::span<const Pose> poses) {
    const auto* vis = world.get<scene::SceneVisualization>(scene);
    if (vis == nullptr) return;
    const korvane_math::Vec3 offset = scene_offset(world, *vis);
    const std::vector<Entity> cameras = vis->cameras;
    // Fewer poses than cameras is fine: the cameras past the end stay where they are. More is
    // fatal, before any has moved.
    if (poses.size() > cameras.size()) velor_utils::fatal(kTooManyCameraPoses);
    for (size_t c = 0; c < poses.size(); ++c) {
        // A gap kept so that positions match model cameras; its pose is dropped.
        if (cameras[c] == scene::kNotDrawnCamera) continue;
        if (!world.alive(cameras[c]) || !world.has<Transform>(cameras[c])) {
            // A despawned camera costs a warning, and the others are still placed.
            velor_log::warn(kLogTarget, kCameraNotFound, cameras[c].index);
            continue;
        }
        place(world, cameras[c], poses[c].translation + offset, poses[c].rotation);
    }
}

}  // namespace dazoduda::visual
