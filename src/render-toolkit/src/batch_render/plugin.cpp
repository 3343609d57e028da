/*
 * Draws many worlds in one pass by merging their matching cameras and meshes. Entities marked as
 * batchable are recorded in BatchWorldInfo, whose tables hold one row per camera or mesh index.
 * When the tables are dirty, build_batch_world turns each camera row into one tiled BatchedCamera
 * with an output image, and each mesh row into one shared entity with a transform per world.
 * Between builds, sync_transforms copies the worlds' poses, visibility and lights into those
 * shared entities. Camera index, output index and position in BatchedWorld's camera list all have
 * to agree.
 */
#include "render_toolkit/batch_render/plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/app/segmentation_tag.hpp"
#include "render_toolkit/batch_render/display.hpp"
#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/linearization.hpp"
#include "render_toolkit/batch_render/render_once.hpp"
#include "render_toolkit/batch_render/save_images.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velor_app/render/components.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/outputs/batch_plan.hpp"

namespace render_toolkit::batch_render {

using namespace types;
using velor_app::Entity;
using velor_app::World;
using velor_app::material::MeshMaterial;

namespace {

// On entities on_batch_entity_added has recorded.
struct BatchRecorded {};

velor_pbr::Mat4 world_matrix(const Transform& t) { return velor_pbr::compose(t.translation, t.rotation, t.scale); }
// The camera's scale is left out, since a view matrix needs only the inverse of its position and
// rotation.
velor_pbr::Mat4 view_matrix(const Transform& t) { return velor_pbr::rigid_inverse(t.translation, t.rotation); }

// A copy hidden from the renderer (its world hidden, as RenderApp.set_scene_vis does) is not shown in its
// tile either, as it is not in its world's single captures.
velor_pbr::outputs::MeshCopy mesh_copy(const World& world, Entity e) {
    // The caller must make sure that the entity has Transform and BatchableMesh, which are
    // dereferenced unchecked below.
    const BatchRenderActive* shown = world.get<BatchRenderActive>(e);
    const app::Visibility* visibility = world.get<app::Visibility>(e);
    // Stays empty when the entity has no BatchRenderActive, which is different from false. A
    // hidden Visibility overrides it either way.
    std::optional<bool> active = shown ? std::optional<bool>(shown->active) : std::nullopt;
    if (visibility != nullptr && !visibility->visible) active = false;
    return {world_matrix(*world.get<Transform>(e)), world.get<BatchableMesh>(e)->group, active};
}

// The plug-in initialises the setting; a world without it draws every group it knows.
uint32_t group_mask(const World& world) {
    const BatchRenderSetting* setting = world.resource<BatchRenderSetting>();
    return setting ? setting->group_mask : BatchRenderSetting{}.group_mask;
}

// Tests for everything that mesh_copy and spawn_mesh_row dereference later without a check.
// Aliveness comes first, because the mesh table can still name entities that have been despawned.
bool is_batch_mesh(const World& world, Entity e) {
    return world.alive(e) && world.has<BatchableMesh>(e) && world.has<Transform>(e) && world.has<app::Mesh3d>(e) &&
           (world.has<MeshMaterial<app::TexturedMaterial>>(e) || world.has<MeshMaterial<StandardMaterial>>(e));
}

// The output image of one camera row: T tiles a side of the view's smaller side.
BatchRenderOutput output_of(Entity camera, uint32_t width, uint32_t height, uint32_t tiles, BatchOutputMode mode) {
    // For a 640 by 480 camera and 3 tiles a side, a tile is 480 pixels and the image is 1440 by
    // 1440.
    const uint32_t tile = std::min(width, height);
    return {camera, {tiles, tile, tiles * tile, velor_pbr::outputs::channels(mode)}, mode};
}

// The tiles are lit by the environment the row's cameras see by (the last one's that has one). A
// camera may be given its light after the build (the uniform ambient light reaches new cameras a
// frame later) or lose it: the batched camera follows.
void light_row_by(World& world, Entity batched, const std::optional<velor_app::render::EnvironmentMapLight>& light) {
    // The component is touched only when it differs, so calling this every frame does not rewrite
    // an unchanged light.
    const auto* held = world.get<velor_app::render::EnvironmentMapLight>(batched);
    if (!light) {
        if (held != nullptr) world.remove<velor_app::render::EnvironmentMapLight>(batched);
    } else if (held == nullptr || !(*held == *light)) {
        world.insert(batched, *light);
    }
}

// Merges the cameras that share one camera index across the worlds into a single BatchedCamera.
// Each usable camera adds a view matrix, while the remaining settings hold for the whole row, so
// the cameras of a row are expected to agree on them.
Entity spawn_camera_row(World& world, const std::vector<Entity>& row, uint32_t tiles) {
    BatchedCamera batched;
    batched.tiles = tiles;
    std::optional<velor_app::render::EnvironmentMapLight> environment;
    bool has_projection = false;
    for (const Entity e : row) {
        // Table entries can be empty or despawned by now; these add no view.
        if (!world.alive(e) || !world.has<Transform>(e)) continue;
        const BatchableCamera* camera = world.get<BatchableCamera>(e);
        if (camera == nullptr) continue;
        batched.views.push_back(view_matrix(*world.get<Transform>(e)));
        const Projection* projection = world.get<Projection>(e);
        const auto* perspective = projection ? std::get_if<PerspectiveProjection>(projection) : nullptr;
        // The first perspective projection in the row decides the field of view and near plane.
        // The settings below work the other way round: each camera overwrites them, so the last
        // one counts.
        if (!has_projection && perspective != nullptr) {
            batched.fovy = perspective->fov;
            batched.near = perspective->near;
            has_projection = true;
        }
        batched.width = static_cast<uint32_t>(camera->width);
        batched.height = static_cast<uint32_t>(camera->height);
        batched.mode = camera->mode;
        batched.active = camera->active;
        if (const app::ViewSettings* settings = world.get<app::ViewSettings>(e)) {
            batched.exposure = settings->exposure;
            batched.tone_mapping = settings->tone_mapping;
        }
        if (const auto* light = world.get<velor_app::render::EnvironmentMapLight>(e)) environment = *light;
    }
    // Has to equal the image side that output_of computes from the same tiles, width and height.
    batched.texture_size = tiles * std::min(batched.width, batched.height);
    const Entity spawned = world.spawn_with(std::move(batched));
    // The light goes on after the spawn because it is a component of its own, which
    // sync_transforms may later replace or remove.
    light_row_by(world, spawned, environment);
    return spawned;
}

// Creates the one entity that draws a mesh row in all worlds, with a transform and an active flag
// per copy. Mesh and material come from the first drawable copy, so the other copies are drawn
// with that look too.
void spawn_mesh_row(World& world, size_t mesh_index, const std::vector<Entity>& row, uint32_t group_mask,
                    BatchedWorld& batched) {
    std::vector<std::optional<velor_pbr::outputs::MeshCopy>> copies;
    std::optional<Entity> first;
    std::optional<uint32_t> tag;
    for (const Entity e : row) {
        if (!is_batch_mesh(world, e)) {
            // An undrawable copy still takes a place, so that the copies after it keep their
            // position in the row.
            copies.emplace_back();
            continue;
        }
        copies.push_back(mesh_copy(world, e));
        if (!first) first = e;
        // The first tag found in the row is used. If no copy has one, the mesh index serves as the
        // tag, so row 5 gets tag 5.
        if (const app::SegmentationTag* t = world.get<app::SegmentationTag>(e); t && !tag) tag = t->tag;
    }
    // The row stays without a shared entity; on_batch_entity_added makes one when a drawable part
    // turns up later.
    if (!first) return;
    auto state = velor_pbr::outputs::mesh_row_state(copies, group_mask);
    const Entity shared = world.spawn_with(*world.get<app::Mesh3d>(*first),
                                           BatchInstance{{std::move(state.transforms), std::move(state.active)},
                                                         tag.value_or(static_cast<uint32_t>(mesh_index))});
    if (const auto* textured = world.get<MeshMaterial<app::TexturedMaterial>>(*first)) {
        world.insert(shared, *textured);
    } else {
        // is_batch_mesh accepted this entity, so without a textured material it must have a
        // standard one.
        world.insert(shared, *world.get<MeshMaterial<StandardMaterial>>(*first));
    }
    batched.add_mesh(mesh_index, shared);
}

// Empties the outputs, the tables and the shared entities, then hides the display. The shut_down
// flag makes build_batch_world return early, even if entities recorded later make the tables dirty
// again.
void shut_down(World& world) {
    if (auto* outputs = world.resource_mut<BatchRenderOutputs>()) outputs->clear();
    if (auto* info = world.resource_mut<BatchWorldInfo>()) {
        info->world_count = 0;
        info->mesh_table.clear();
        info->camera_table.clear();
        info->dirty = false;
        info->shut_down = true;
    }
    if (auto* batched = world.resource_mut<BatchedWorld>()) batched->clear_world(world);
    // Handled by on_display_multiview, which despawns the display camera and forgets it.
    world.trigger(event::MultiViewEvent{event::MultiViewEvent::Hide{}});
}

}  // namespace

// Enters batchable meshes and cameras that are not yet marked BatchRecorded into the tables. It
// must run before build_batch_world, which works from those tables.
void on_batch_entity_added(World& world) {
    auto* info = world.resource_mut<BatchWorldInfo>();
    if (info == nullptr) return;
    // After a build, a part that takes over its world's entry of a mesh row
    // (its shape switched in that world) changes that entry only: the
    // cameras and their outputs, whose buffers a client may hold, stay.
    auto* batched = world.resource_mut<BatchedWorld>();
    // Taken once, before any recording, so entities recorded in this call do not change how the
    // later ones are treated.
    const bool built = !info->dirty && batched != nullptr && !batched->cameras.empty();
    std::vector<Entity> recorded;
    std::vector<size_t> rows_without_shared;
    for (const Entity e : world.with<BatchableMesh>()) {
        if (world.has<BatchRecorded>(e)) continue;
        const BatchableMesh& mesh = *world.get<BatchableMesh>(e);
        if (built && info->replace_mesh(e, mesh.world_index, mesh.mesh_index)) {
            // A row that already has its shared entity needs nothing more here, as sync_transforms
            // writes the new part's transform into it.
            if (!batched->meshes.count(mesh.mesh_index)) rows_without_shared.push_back(mesh.mesh_index);
        } else {
            // Reached before the first build, and also when replace_mesh finds no entry to take
            // over.
            info->record_entity(e, mesh.world_index, false, mesh.mesh_index);
        }
        recorded.push_back(e);
    }
    for (const Entity e : world.with<BatchableCamera>()) {
        if (world.has<BatchRecorded>(e)) continue;
        const BatchableCamera& camera = *world.get<BatchableCamera>(e);
        info->record_entity(e, camera.world_index, true, camera.camera_index);
        recorded.push_back(e);
    }
    // The markers go on after both loops, so no component is added while the loops still hold
    // references to others.
    for (const Entity e : recorded) world.insert(e, BatchRecorded{});
    // A pending rebuild spawns all mesh rows itself, so adding single rows here would be wasted.
    if (info->dirty) return;
    // A row that had no drawable copy at the build gets its shared entity now.
    const uint32_t mask = group_mask(world);
    for (const size_t m : rows_without_shared) {
        // Checked again because a row can be listed twice, when parts of two worlds arrive in the
        // same call; the first pass has then already spawned it.
        if (!batched->meshes.count(m)) spawn_mesh_row(world, m, info->mesh_table[m], mask, *batched);
    }
}

// Rebuilds the outputs and shared entities from the tables, and does nothing unless the tables are
// dirty. The previous build is removed first, so entities and outputs from before the call must
// not be used after it.
void build_batch_world(World& world) {
    auto* info = world.resource_mut<BatchWorldInfo>();
    auto* outputs = world.resource_mut<BatchRenderOutputs>();
    auto* batched = world.resource_mut<BatchedWorld>();
    if (info == nullptr || outputs == nullptr || batched == nullptr || !info->dirty || info->shut_down) return;
    outputs->clear();
    batched->clear_world(world);
    // Cleared before the checks that can end the build, so a plan that fails is logged once and
    // not tried again until the tables change.
    info->dirty = false;
    const auto worlds = static_cast<uint32_t>(info->world_count);
    if (worlds == 0) return;
    uint32_t cameras = 0;
    // Counts the batchable cameras of all worlds together, not the camera rows, and skips those
    // without a Transform.
    for (const Entity e : world.with<BatchableCamera>()) cameras += world.has<Transform>(e) ? 1 : 0;
    const auto plan = velor_pbr::outputs::plan_batch(worlds, cameras);
    if (!plan) {
        velor_log::error(kLogTarget, "{}", plan.error());
        return;
    }
    const uint32_t tiles = plan->batch_resolution;
    // A count other than zero is also what switches on the linearization inputs when the outputs
    // are extracted.
    outputs->world_count = worlds;
    for (const std::vector<Entity>& row : info->camera_table) {
        const Entity camera = spawn_camera_row(world, row, tiles);
        const BatchedCamera& spawned = *world.get<BatchedCamera>(camera);
        // Output and camera are appended together, so both have the index of their row in the
        // camera table. display and sync_transforms look cameras up by that index.
        outputs->outputs.push_back(output_of(camera, spawned.width, spawned.height, tiles, spawned.mode));
        batched->cameras.push_back(camera);
    }
    const uint32_t mask = group_mask(world);
    for (size_t m = 0; m < info->mesh_table.size(); ++m) spawn_mesh_row(world, m, info->mesh_table[m], mask, *batched);
    // Without cameras one output still exists.
    if (info->camera_table.empty()) {
        // With 2 tiles a side this gives a 128 by 128 image. The list of batched cameras stays
        // empty, so display and sync_transforms return early.
        outputs->outputs.push_back(output_of(kPlaceholder, 64, 64, tiles, BatchOutputMode::Rgb));
    }
    // Triggered last, so that observers find the outputs, cameras and meshes of the new build in
    // place.
    world.trigger(event::BatchWorldEvent{{outputs->outputs.size()}});
}

// Carries this frame's state of each world's own entities over to the shared ones, so moving or
// hiding a copy needs no rebuild. Entities whose row or world index has no place in the current
// build are skipped.
void sync_transforms(World& world) {
    const BatchedWorld* batched = world.resource<BatchedWorld>();
    if (batched == nullptr || batched->cameras.empty() || batched->meshes.empty()) return;
    const uint32_t mask = group_mask(world);
    for (const Entity e : world.with<BatchableMesh, Transform>()) {
        const BatchableMesh& mesh = *world.get<BatchableMesh>(e);
        const auto shared = batched->meshes.find(mesh.mesh_index);
        if (shared == batched->meshes.end() || !world.alive(shared->second)) continue;
        BatchInstance* instance = world.get_mut<BatchInstance>(shared->second);
        if (instance == nullptr || mesh.world_index >= instance->state.world_from_locals.size()) continue;
        const velor_pbr::outputs::MeshCopy copy = mesh_copy(world, e);
        instance->state.world_from_locals[mesh.world_index] = copy.transform;
        // Worked out afresh on each run, so changes to visibility, BatchRenderActive or the group
        // mask take effect without a rebuild.
        instance->state.active[mesh.world_index] = velor_pbr::outputs::copy_active(copy, mask);
    }
    // One slot per camera row. A slot still empty after the loop means that no camera of the row
    // has a light, and light_row_by then removes the row's light.
    std::vector<std::optional<velor_app::render::EnvironmentMapLight>> environments(batched->cameras.size());
    for (const Entity e : world.with<BatchableCamera, Transform>()) {
        const BatchableCamera& camera = *world.get<BatchableCamera>(e);
        if (camera.camera_index >= batched->cameras.size()) continue;
        if (const auto* light = world.get<velor_app::render::EnvironmentMapLight>(e)) {
            // A later camera of the same row overwrites an earlier one, the same choice that
            // spawn_camera_row makes.
            environments[camera.camera_index] = *light;
        }
        BatchedCamera* row = world.get_mut<BatchedCamera>(batched->cameras[camera.camera_index]);
        if (row == nullptr || camera.world_index >= row->views.size()) continue;
        row->views[camera.world_index] = view_matrix(*world.get<Transform>(e));
    }
    // Works on a copy of the list, because light_row_by adds and removes components while the loop
    // runs.
    const std::vector<Entity> rows = batched->cameras;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (world.alive(rows[r])) light_row_by(world, rows[r], environments[r]);
    }
}

void BatchRenderPlugin::build(velor_app::App& app) {
    // Added only if the app does not have it yet, so another plug-in may bring it in first.
    app.add_plugin_if_not(std::make_unique<linearization::LinearComputePlugin>());
    World& world = app.world();
    world.add_observer<event::ShutDownBatchRenderEvent>(
        [](World& w, const event::ShutDownBatchRenderEvent&, auto) { shut_down(w); });
    world.add_observer<event::RenderBatchWorldEvent>(
        [](World& w, const event::RenderBatchWorldEvent& e, auto) { render_world_once(w, e); });
    world.add_observer<event::MultiViewEvent>(
        [](World& w, const event::MultiViewEvent& e, auto) { on_display_multiview(w, e); });
    world.add_observer<event::SaveBatchImageEvent>(
        [](World& w, const event::SaveBatchImageEvent& e, auto) { save_images(w, e); });
    // Created up front because recording and building return without doing anything if one of
    // their resources is missing.
    world.init_resource<BatchedWorld>();
    world.init_resource<RenderWorldCache>();
    world.init_resource<BatchWorldInfo>();
    world.init_resource<BatchRenderOutputs>();
    world.init_resource<DisplayCameraCache>();
    world.init_resource<BatchRenderSetting>();
    // The render cache is reset in the first schedule and marked as drawn in the last, so the
    // frame's other work falls between the two.
    app.add_system(velor_app::schedules::kFirst, velor_app::kDefaultSet,
                   "render_toolkit::batch_render::reset_render_cache",
                   [](velor_app::SystemContext& c) { reset_render_cache(c.world); });
    app.add_system(velor_app::schedules::kLast, velor_app::kDefaultSet,
                   "render_toolkit::batch_render::mark_render_cache_drawn",
                   [](velor_app::SystemContext& c) { mark_render_cache_drawn(c.world); });
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet,
                   "render_toolkit::batch_render::sync_transforms",
                   [](velor_app::SystemContext& c) { sync_transforms(c.world); });
    // Recording, the rebuild and the display run in one frame, in this order.
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet,
                   "render_toolkit::batch_render::build_batch_world", [](velor_app::SystemContext& c) {
                       on_batch_entity_added(c.world);
                       // Uses the tables just recorded, so new entities are built in the frame in
                       // which they are found.
                       build_batch_world(c.world);
                       // Comes last to pick its camera from the new list; before the build it
                       // would point at an entity about to be removed.
                       display(c.world);
                   });
}

}  // namespace render_toolkit::batch_render
