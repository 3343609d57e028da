#pragma once
// The stage-wide facts the conversion needs besides bodies, joints,
// geometries and materials.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane_usd_scene/schema/joint.hpp"

namespace korvane_usd_scene::schema::scene {

struct UsdSceneData {
    std::vector<std::string> root_prim_paths;
    std::string up_axis;
    std::vector<physics::UsdPhysicsArticulation> articulations;  // on prims neither bodies nor joints
    std::optional<std::string> default_prim_path;
    std::optional<std::pair<std::string, physics::UsdPhysicsScene>> physics_scene;  // the first in traversal order
    std::optional<float> meters_per_unit;

    static Result<UsdSceneData> read(const UsdStage& stage, UsdSchemaReadContext& context);
};

}  // namespace korvane_usd_scene::schema::scene
