#pragma once
// Geometry visuals that follow each world's shape overrides: a geometry a
// world simulates as another primitive, at another size or as another mesh
// of its variant set is drawn so. Every geometry root of a spawned world
// carries the shape it shows (GeomVisualShown; none for an infinite plane the
// world leaves out); apply_geom_visual_states respawns the parts of the
// geometries whose state a payload changes, and sync_geom_visuals builds that
// payload from the simulated worlds when their overrides change.
//
// Primitives are the unit meshes scaled by the size (a capsule, whose caps
// do not scale, is made at its size); variants are built once per spawn. A
// visual's slots (one per drawn part) are handed out once per (geometry,
// shape) and kept, so a world switching back finds its first slots again.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "render_toolkit/app/render_components.hpp"
#include "velor_app/ecs/world.hpp"
#include "dazoduda/visual/geom_payload.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::visual::geom {

using velorin_hl::model::geometry::ShapeSelection;

inline constexpr std::string_view kGeomVisualsTarget = "dazoduda::visual::geom";
inline constexpr std::string_view kNoRecipes = "geom render recipes are not loaded yet";
inline constexpr std::string_view kModelNotSet = "Model not set";
inline constexpr std::string_view kSceneOutside = "renderer scene world id {} is outside geom visual payload range 0..{}";
inline constexpr std::string_view kRootCount = "scene world {} has {} geom roots, model has {} geoms";
inline constexpr std::string_view kNoSpawnContext = "geom root {} has no spawn context: {}";

// One part of a geometry's spawned shape, where it sits in the geometry's frame.
struct SpawnedPart {
    velor_app::asset::Handle<render_toolkit::app::MeshAsset> mesh;
    velor_app::asset::Handle<render_toolkit::app::TexturedMaterial> material;
    render_toolkit::Transform local;
};

// On a geometry root: the state its parts show, and the parts of its spawned shape.
struct GeomVisualShown {
    GeomVisualState state;
    std::vector<SpawnedPart> spawned;
};

// Main-world resource, replaced at every spawn.
struct GeomRenderRecipes {
    using MeshHandle = velor_app::asset::Handle<render_toolkit::app::MeshAsset>;
    // Slot ranges by (geometry, shape), as the shape's debug text.
    std::map<std::pair<uint64_t, std::string>, uint64_t> slots;
    uint64_t next_slot = 0;
    // Built meshes: unit primitives by kind, capsules by size, variants by (geometry, position).
    std::map<std::tuple<int, uint64_t, uint64_t, float, float>, MeshHandle> meshes;
    // The spawn's parts of each variant by (geometry, position), with their local transforms.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<std::pair<MeshHandle, render_toolkit::Transform>>> variant_parts;
    bool simplify = false;  // variants simplified as the spawn's meshes
    // For a geometry that had no drawn part to take its material from.
    std::optional<velor_app::asset::Handle<render_toolkit::app::TexturedMaterial>> fallback;
    // The last overrides applied, per simulator instance: (record id, version).
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> applied;

    // The first slot of the visual, handed out on first use.
    uint64_t slot(uint64_t geom, const ShapeSelection& shape, uint64_t part_count);
};

// A fresh recipe resource with the slots of the shapes the roots show (one
// world's geometry roots, in model order).
void seed_geom_visuals(velor_app::World& world, std::span<const velor_app::Entity> geometry_roots, bool simplify);

// Respawns the listed worlds' geometries whose state changes. Every refusal
// comes before any entity changes.
velor_utils::Result<void> apply_geom_visual_states(velor_app::World& world, const GeomVisualsPayload& payload);

// Applies the simulated worlds' overrides when any changed since the last call (failures logged).
void sync_geom_visuals(velor_app::World& world);

}  // namespace dazoduda::visual::geom
