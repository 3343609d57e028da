/*
 * Collects a stage's physics scene, articulations and root-layer settings. One pass over the prims
 * keeps the first physics scene in traversal order and tries an articulation on each prim that is
 * neither a body nor a joint. A reader that fails ends the whole read.
 */
#include "korvane_usd_scene/schema/scene_data.hpp"

namespace korvane_usd_scene::schema::scene {

Result<UsdSceneData> UsdSceneData::read(const UsdStage& stage, UsdSchemaReadContext& context) {
    UsdSceneData out;
    for (const prim::PrimRef& prim : stage.prims()) {
        const std::string& path = prim.path();
        // Tested before the skips below, so a body or joint prim is still asked for a scene.
        if (!out.physics_scene) {
            KORVANE_USD_TRY(scene, physics::read_scene(stage, path, context));
            if (scene) out.physics_scene = std::pair{path, std::move(*scene)};
        }
        if (physics::UsdPhysicsBody::exists(stage, path)) continue;
        KORVANE_USD_TRY(is_joint, joint::UsdPhysicsJoint::exists(stage, path));
        if (is_joint) continue;
        KORVANE_USD_TRY(articulation, physics::read_articulation(stage, path));
        if (articulation) out.articulations.push_back(std::move(*articulation));
    }
    out.root_prim_paths = stage.root_prim_paths();
    out.default_prim_path = stage.default_prim_path();
    KORVANE_USD_TRY(up_axis, stage.up_axis());
    KORVANE_USD_TRY(meters, stage.meters_per_unit());
    out.up_axis = std::move(up_axis);
    out.meters_per_unit = meters;
    return out;
}

}  // namespace korvane_usd_scene::schema::scene
