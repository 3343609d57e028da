/*
 * Redraws geometries whose shape or size changed by replacing the entities that draw them.
 * seed_geom_visuals must run first: it stores the GeomRenderRecipes resource, which caches meshes,
 * batch slots and the override versions last seen. sync_geom_visuals then compares those versions
 * with the simulation and, when one moved, builds a payload and hands it to
 * apply_geom_visual_states. That function checks the whole payload before changing anything,
 * collects the differing geometries as ops, and calls respawn for each. GeomVisualShown on a
 * geometry's root entity remembers both the originally spawned parts and the state now drawn.
 */
#include "dazoduda/visual/geom_visuals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "dazoduda/command.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/visual/part_picking.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "render_toolkit/app/segmentation_tag.hpp"
#include "render_toolkit/app/visibility_range.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/scene/spawn_scene.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/selection_highlight.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/material/boxed_material.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/render_layers.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_render/geometry_mesh.hpp"

namespace dazoduda::visual::geom {
namespace {

namespace selection = velorin_hl::model::geometry::selection;
using korvane_math::Vec3;
using render_toolkit::app::MeshAsset;
using render_toolkit::app::TexturedMaterial;
using velor_app::Entity;
using velorin_hl::model::geometry::PrimitiveKind;
using ShapeType = korvane_scene_descriptor::multibody::geom::ShapeType;
using MeshHandle = GeomRenderRecipes::MeshHandle;
using MaterialHandle = velor_app::asset::Handle<TexturedMaterial>;

constexpr std::string_view kQueryFailed = "geom visual state query failed: {}";
constexpr std::string_view kComponentMissing = "the entity has no GeomVisualShown";

// One drawn part: its mesh and where it sits in the geometry's frame.
struct DrawnPart {
    MeshHandle mesh;
    render_toolkit::Transform local;
};

// Size goes into the transform rather than the mesh, so one unit mesh serves each size of its
// shape.
DrawnPart scaled(MeshHandle mesh, const Vec3& scale) {
    return {std::move(mesh), render_toolkit::Transform{Vec3::zero(), korvane_math::Quat::identity(), scale}};
}

// The key is kind, geometry, variant ordinal and two sizes. Unit primitives leave all but the kind
// at zero, capsules fill in the sizes, and variants use kind -1 with their geometry and ordinal,
// so the three groups cannot collide. make runs only when the key is new.
MeshHandle built(velor_app::World& world, GeomRenderRecipes& recipes,
                 std::tuple<int, uint64_t, uint64_t, float, float> key,
                 const std::function<velor_pbr::MeshData()>& make) {
    if (const auto found = recipes.meshes.find(key); found != recipes.meshes.end()) return found->second;
    MeshHandle handle = world.init_resource<velor_app::asset::Assets<MeshAsset>>().add(make());
    recipes.meshes.emplace(key, handle);
    return handle;
}

// The parts of a primitive, a variant (none when its mesh is not loaded) or the spawned shape.
std::vector<DrawnPart> parts_of(velor_app::World& world, GeomRenderRecipes& recipes,
                                const velorin_core::model::Model& model,
                                const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t g,
                                const GeomVisualShown& shown, const GeomVisualState& state) {
    const auto& s = state.size;
    if (const auto* primitive = std::get_if<selection::Primitive>(&state.selection)) {
        const int kind = static_cast<int>(primitive->kind);
        const auto unit = [&](PrimitiveKind k, auto make) {
            return built(world, recipes, {static_cast<int>(k), 0, 0, 0.0f, 0.0f}, make);
        };
        switch (primitive->kind) {
            case PrimitiveKind::Sphere:
                return {scaled(unit(PrimitiveKind::Sphere, [] { return velor_pbr::sphere_mesh(1.0f); }),
                               Vec3{{s[0], s[0], s[0]}})};
            // An ellipsoid is the unit sphere stretched per axis, so it looks up the Sphere key
            // and shares that mesh instead of adding its own.
            case PrimitiveKind::Ellipsoid:
                return {scaled(unit(PrimitiveKind::Sphere, [] { return velor_pbr::sphere_mesh(1.0f); }),
                               Vec3{{s[0], s[1], s[2]}})};
            case PrimitiveKind::Cuboid:
                return {scaled(unit(PrimitiveKind::Cuboid, [] { return velor_pbr::box_mesh(1.0f, 1.0f, 1.0f); }),
                               Vec3{{s[0], s[1], s[2]}})};
            // The first size scales x and y and the second scales z, so sizes 0.1 and 0.5 give the
            // scale (0.1, 0.1, 0.5).
            case PrimitiveKind::Cylinder:
                return {scaled(unit(PrimitiveKind::Cylinder, [] { return velor_pbr::cylinder_mesh(1.0f, 1.0f); }),
                               Vec3{{s[0], s[0], s[1]}})};
            // Unequal scaling would flatten or stretch the round caps, so a capsule is built at
            // its real size and both sizes go into the key: (0.1, 0.5) and (0.1, 0.6) are two
            // cached meshes.
            case PrimitiveKind::Capsule:
                return {{built(world, recipes, {kind, 0, 0, s[0], s[1]},
                               [&] { return velor_pbr::capsule_mesh(s[0], s[1]); })}};
        }
    }
    if (const auto* mesh = std::get_if<selection::Mesh>(&state.selection)) {
        // The spawn's parts of the variant, each in its place.
        if (const auto found = recipes.variant_parts.find({g, mesh->ordinal}); found != recipes.variant_parts.end()) {
            std::vector<DrawnPart> out;
            for (const auto& [handle, local] : found->second) out.push_back({handle, local});
            return out;
        }
        // Reached when seeding found no parts for this variant. The dereference and the ordinal
        // rely on shape_fits having accepted the selection, which requires a variant set and an
        // ordinal inside it.
        const auto& set = *viewer.mesh_variant_sets().set_of(viewer.apparent().geometries[g].geometry);
        // A copy, since the shape and mesh are changed below. The shape must be set because a
        // geometry with variants may itself be a primitive in the model.
        auto record = viewer.apparent().geometries[g].geometry;
        record.shape = ShapeType::Mesh;
        record.mesh = set[mesh->ordinal].source;
        record.mesh_transform.reset();  // a variant is placed by its own asset only
        auto shaped = velorin_render::geometry_mesh(record, model.try_get<velorin_hl::model::mesh::MeshModelSet>(),
                                                    nullptr, 1.0f, recipes.simplify);
        // No mesh could be made, so the geometry ends up with no drawn parts; respawn has already
        // removed the old ones by then.
        if (!shaped) return {};
        // The local transform is handed to baked along with the mesh, so the part itself keeps a
        // default one.
        return {{built(world, recipes, {-1, g, mesh->ordinal, 0.0f, 0.0f},
                       [&] { return velorin_render::baked(std::move(shaped->mesh), shaped->local); })}};
    }
    // Fixed goes back to the parts recorded at spawn, with their own meshes and places.
    std::vector<DrawnPart> out;
    for (const SpawnedPart& spawned : shown.spawned) out.push_back({spawned.mesh, spawned.local});
    return out;
}

// Gives the number of batch slots to reserve. A Fixed shape takes one per spawned part and at
// least one, so 3 spawned parts give 3 and none gives 1.
uint64_t part_count(const GeomVisualShown& shown, const ShapeSelection& shape) {
    return std::holds_alternative<selection::Fixed>(shape) ? std::max<uint64_t>(shown.spawned.size(), 1) : 1;
}

// One geometry to redraw in one world. It holds copies of the entities and the state, so the ops
// stay usable while respawn changes the world.
struct Op {
    Entity scene;
    Entity root;
    uint64_t world = 0;
    uint64_t geom = 0;
    GeomVisualState state;
};

// The geometry's parts replaced by those of the op's state, in the place and
// with the selection, layers and view range of the parts they replace. The
// respawns of one pass share `picking`: a mesh's ray-cast tree is built once.
void respawn(velor_app::World& world, GeomRenderRecipes& recipes, const velorin_core::model::Model& model,
             const velorin_hl::model::view::SceneTreeViewer& viewer, PartPicking& picking, const Op& op) {
    using ui::scene_tree::VisualChildren;
    GeomVisualShown& shown = *world.get_mut<GeomVisualShown>(op.root);
    const auto& record = viewer.apparent().geometries[op.geom].geometry;
    // A fallback for a geometry with no old part to copy from; otherwise the loop below overwrites
    // it. The group is capped at the last layer a world owns, so it cannot spill into the next
    // world's layers.
    render_toolkit::app::RenderPlacement placement{
        static_cast<uint32_t>(op.world), std::min<uint32_t>(record.visual.group, velor_pbr::kLayersPerWorld - 1)};
    std::optional<render_toolkit::app::VisibilityRange> range;
    bool selected = false;
    std::optional<MaterialHandle> material;
    // Primitives and variants are drawn in the first spawned part's material. It comes from the
    // spawn record and not from the current parts, so it survives any number of switches.
    if (!shown.spawned.empty()) material = shown.spawned.front().material;
    // The batch rows of the parts replaced, taken over by the new parts in order.
    std::vector<render_toolkit::batch_render::types::BatchableMesh> batch_rows;
    if (auto* children = world.get_mut<VisualChildren>(op.root)) {
        // Whatever the new parts inherit has to be copied out before the despawn at the end of
        // each round. One selected part is enough to make all the new parts selected.
        for (const Entity part : children->entities) {
            if (const auto* b = world.get<render_toolkit::batch_render::types::BatchableMesh>(part)) {
                batch_rows.push_back(*b);
            }
            if (const auto* p = world.get<render_toolkit::app::RenderPlacement>(part)) placement = *p;
            if (const auto* r = world.get<render_toolkit::app::VisibilityRange>(part)) range = *r;
            if (const auto* s = world.get<render_toolkit::ScenePickSelection>(part))
                selected = selected || s->is_selected;
            world.despawn(part);
        }
        children->entities.clear();
    }
    if (!material) {
        // Geometries spawned without parts have no material to reuse. They share one grey, made on
        // first need and kept in the recipes.
        if (!recipes.fallback) {
            TexturedMaterial grey;
            grey.material.base_color = {0.214f, 0.214f, 0.214f, 1.0f};  // sRGB 0.5
            recipes.fallback = world.init_resource<velor_app::asset::Assets<TexturedMaterial>>().add(std::move(grey));
        }
        material = *recipes.fallback;
    }
    const auto* root_at = world.get<render_toolkit::Transform>(op.root);
    const render_toolkit::Transform at = root_at != nullptr ? *root_at : render_toolkit::Transform{};
    const Entity scene_root = world.get<scene::SceneVisualization>(op.scene)->root;
    VisualChildren children;
    const std::vector<DrawnPart> parts = parts_of(world, recipes, model, viewer, op.geom, shown, op.state);
    // New parts of a hidden world stay hidden.
    const auto* hidden = world.get<render_toolkit::app::Visibility>(scene_root);
    const render_toolkit::app::Visibility root_visibility = hidden ? *hidden : render_toolkit::app::Visibility{};
    for (size_t k = 0; k < parts.size(); ++k) {
        // Restoring a Fixed shape gives each part its own material back; other shapes use the
        // single one chosen above.
        const MaterialHandle part_material =
            std::holds_alternative<selection::Fixed>(op.state.selection) && k < shown.spawned.size()
                ? shown.spawned[k].material
                : *material;
        const Entity part = world.spawn_with(
            render_toolkit::app::Mesh3d{parts[k].mesh},
            velor_app::material::MeshMaterial<TexturedMaterial>{part_material},
            render_toolkit::scene::placed_part(at, parts[k].local), placement,
            root_visibility, render_toolkit::scene::SceneMember{scene_root},
            render_toolkit::scene::SceneGeometry{op.geom}, render_toolkit::app::SegmentationTag{uint32_t(op.geom)},
            render_toolkit::ScenePickSelection{selected}, render_toolkit::Highlightable{});
        if (range) world.insert(part, *range);
        const auto& local = parts[k].local;
        // Only parts shifted or turned against their root need an offset. An identity rotation has
        // w = 1, so a scaled unit primitive, with zero translation and no turn, gets none.
        if (local.translation != Vec3::zero() || local.rotation.w != 1.0f) {
            world.insert(part, render_toolkit::scene::PartOffset{local.translation, local.rotation});
        }
        // Rows pass on by position. With 3 old parts and 1 new one only the first row is reused;
        // with 1 old and 3 new, the last two parts start without a row.
        if (k < batch_rows.size()) world.insert(part, batch_rows[k]);
        picking.add(part, op.scene, op.geom);  // a respawned part stays pickable in the viewport
        children.entities.push_back(part);
    }
    // The scene's part list, which the pose sync walks, follows.
    if (auto* listed = world.get_mut<SceneVisualParts>(op.scene)) {
        auto& all = listed->parts;
        // The despawned parts are recognised by no longer being alive, so this has to come after
        // the despawn loop. The new parts are then appended under the same geometry index.
        all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& p) { return !world.alive(p.second); }),
                  all.end());
        for (const Entity part : children.entities) all.emplace_back(op.geom, part);
    }
    world.insert(op.root, std::move(children));
    (void)recipes.slot(op.geom, op.state.selection, part_count(shown, op.state.selection));
    // Recorded last, so that the next apply sees an equal state and skips this geometry.
    // shown.spawned stays as it was, because a later return to Fixed needs it.
    shown.state = op.state;
}

}  // namespace

// Hands out a stable first slot per geometry and shape text. The first request reserves part_count
// slots, at least one, and later requests return the same number: with next_slot at 4, a shape of
// 3 parts gets 4 and the next new shape gets 7. Since size is not in the key, resizing keeps the
// slot.
uint64_t GeomRenderRecipes::slot(uint64_t geom, const ShapeSelection& shape, uint64_t part_count) {
    const auto [found, added] = slots.try_emplace({geom, shape_text(shape)}, next_slot);
    if (added) next_slot += std::max<uint64_t>(part_count, 1);
    return found->second;
}

// The position of a root in geometry_roots is taken as its geometry index, so the roots must come
// in the model's geometry order.
void seed_geom_visuals(velor_app::World& world, std::span<const Entity> geometry_roots, bool simplify) {
    GeomRenderRecipes recipes;
    recipes.simplify = simplify;
    // The spawn's unit primitives and variant meshes serve the switches too.
    if (const auto* spawned = world.resource<render_toolkit::scene::SceneMeshAssets>()) {
        const auto unit = [&](PrimitiveKind kind, const MeshHandle& mesh) {
            // Uses the same key layout as the unit lookups in parts_of; if the two differed, the
            // spawned meshes would not be found and would be built again. Capsules are absent
            // because their meshes depend on size.
            recipes.meshes.emplace(std::tuple{static_cast<int>(kind), uint64_t{0}, uint64_t{0}, 0.0f, 0.0f}, mesh);
        };
        unit(PrimitiveKind::Sphere, spawned->unit_meshes.sphere);
        unit(PrimitiveKind::Cuboid, spawned->unit_meshes.cube);
        unit(PrimitiveKind::Cylinder, spawned->unit_meshes.cylinder);
        for (uint64_t g = 0; g < spawned->variants.size(); ++g) {
            for (uint64_t v = 0; v < spawned->variants[g].size(); ++v) {
                if (spawned->variants[g][v].empty()) continue;  // not loaded: built (and refused) on use
                auto& parts = recipes.variant_parts[{g, v}];
                for (size_t k = 0; k < spawned->variants[g][v].size(); ++k) {
                    // The locals may be shorter than the mesh lists at any level. A part without
                    // one gets a default transform.
                    const bool placed = g < spawned->variant_locals.size() && v < spawned->variant_locals[g].size() &&
                                        k < spawned->variant_locals[g][v].size();
                    parts.emplace_back(spawned->variants[g][v][k],
                                       placed ? spawned->variant_locals[g][v][k] : render_toolkit::Transform{});
                }
            }
        }
    }
    // Reserves slots for the starting shapes in geometry order, ahead of those that later switches
    // ask for.
    for (uint64_t g = 0; g < geometry_roots.size(); ++g) {
        if (const auto* shown = world.get<GeomVisualShown>(geometry_roots[g])) {
            (void)recipes.slot(g, shown->state.selection, part_count(*shown, shown->state.selection));
        }
    }
    world.insert_resource(std::move(recipes));
}

// Each refusal returns before the first respawn, so a rejected payload leaves the drawn scene as
// it was. New checks belong above the point where the ops are carried out.
velor_utils::Result<void> apply_geom_visual_states(velor_app::World& world, const GeomVisualsPayload& payload) {
    const auto refuse = [](std::string text) { return velor_utils::error(std::move(text)); };
    if (!world.has_resource<GeomRenderRecipes>()) return refuse(std::string(kNoRecipes));
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    if (sim == nullptr) {
        return refuse(fmt::format(fmt::runtime(kQueryFailed), "Resource does not exist: velorin::simulator::Velorin"));
    }
    if (sim->model() == nullptr) return refuse(std::string(kModelNotSet));
    const velorin_core::model::Model& model = *sim->model();
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) return refuse(viewer.error());
    const std::vector<Entity> scenes = world.with<scene::SceneVisualization>();
    const uint64_t n = scenes.size();
    const uint64_t columns = payload.geoms.size();
    if (auto fault = payload_fault(payload, n)) return refuse(*fault);
    // Scene entities come in no promised world order, so they are looked up by id. Ids must lie
    // below the number of scenes; if two scenes share an id, the later one takes the entry and
    // some other id stays empty.
    std::vector<std::optional<Entity>> by_world(n);
    for (const Entity e : scenes) {
        const uint64_t id = world.get<scene::SceneVisualization>(e)->instance;
        if (id >= n) return refuse(fmt::format(fmt::runtime(kSceneOutside), id, n));
        by_world[id] = e;
    }
    const uint64_t model_geoms = viewer->apparent().geometries.size();
    std::vector<Op> ops;
    for (size_t r = 0; r < payload.worlds.size(); ++r) {
        const uint64_t w = payload.worlds[r];
        // A row for a world without a scene has nothing to draw and is passed over without an
        // error.
        if (!by_world[w]) continue;
        const auto& roots = world.get<scene::SceneVisualization>(*by_world[w])->geoms;
        // A geometry index is used both for the roots and for the model's geometries. Equal counts
        // let the single bound check on g cover both, including the unchecked access in
        // shape_fits.
        if (roots.size() != model_geoms)
            return refuse(fmt::format(fmt::runtime(kRootCount), w, roots.size(), model_geoms));
        for (uint64_t c = 0; c < columns; ++c) {
            const uint64_t g = payload.geoms[c];
            if (g >= roots.size()) return refuse(fmt::format(fmt::runtime(kGeomOutside), g, roots.size(), w));
            const auto* shown = world.get<GeomVisualShown>(roots[g]);
            if (shown == nullptr)
                return refuse(fmt::format(fmt::runtime(kNoSpawnContext), roots[g].index, kComponentMissing));
            // States are stored row by row: with 3 columns, row 1 and column 2 is state 5.
            const GeomVisualState& state = payload.states[r * columns + c];
            if (!shape_fits(*viewer, g, state.selection)) {
                return refuse(fmt::format(fmt::runtime(kNoVisual), g, shape_text(state.selection)));
            }
            // A geometry already showing the wanted state is left alone, so a full payload costs
            // respawns only where something differs.
            if (shown->state != state) ops.push_back({*by_world[w], roots[g], w, g, state});
        }
    }
    GeomRenderRecipes& recipes = *world.resource_mut<GeomRenderRecipes>();
    PartPicking picking(world);
    for (const Op& op : ops) respawn(world, recipes, model, *viewer, picking, op);
    return {};
}

// Does nothing until the recipes are seeded and the simulation has a model. Afterwards it can run
// repeatedly, since it rebuilds visuals only when an override's id or version differs from the
// last one seen.
void sync_geom_visuals(velor_app::World& world) {
    auto* recipes = world.resource_mut<GeomRenderRecipes>();
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    if (recipes == nullptr || sim == nullptr || sim->model() == nullptr) return;
    // The simulated worlds in world order, and whether any world's overrides moved.
    std::vector<std::pair<uint64_t, const velorin_core::data::InstanceState*>> simulated;
    bool changed = false;
    for (const Entity e : world.with<command::SyncSceneVisualFromPhysics, scene::SceneVisualization>()) {
        const uint64_t instance = world.get<command::SyncSceneVisualFromPhysics>(e)->instance;
        // A scene may follow an instance the simulation does not hold; it is then left out of the
        // payload.
        if (instance >= sim->instances().size()) continue;
        const auto& state = sim->instances()[instance].data;
        // Two numberings meet here: the scene's own instance is the world id used for drawing,
        // while the simulation's instance selects the data and keys the applied versions.
        simulated.emplace_back(world.get<scene::SceneVisualization>(e)->instance, &state);
        if (const auto* o = state.try_get<velorin_hl::model::geometry::GeomOverrides>()) {
            auto& last = recipes->applied[instance];
            // Comparing id and version together notices both an edit in place, such as (7, 1) to
            // (7, 2), and a replaced override set.
            if (last != std::pair{o->id, o->version}) {
                last = {o->id, o->version};
                changed = true;
            }
        } else if (recipes->applied.erase(instance) > 0) {
            changed = true;  // its overrides went (a reset): back to the model's shapes
        }
    }
    if (!changed) return;
    // payload_fault demands ascending world ids, and the builder numbers worlds by position in
    // states. Sorting here makes both hold: with simulated ids 2 and 5, rows 0 and 1 become 2 and
    // 5 after the mapping below.
    std::sort(simulated.begin(), simulated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const velorin_core::data::InstanceState*> states;
    for (const auto& [w, state] : simulated) states.push_back(state);
    GeomVisualsPayload payload = build_geom_visuals_sync(*sim->model(), states);
    for (uint64_t& w : payload.worlds) w = simulated[w].first;  // positions among the simulated to world ids
    if (auto applied = apply_geom_visual_states(world, payload); !applied) {
        velor_log::error(kGeomVisualsTarget, fmt::runtime(kGeomVisualsFailed), applied.error());
    }
}

}  // namespace dazoduda::visual::geom
