#pragma once
// What the fuzz entries do with a stage that opened: every prim's world
// transform and type name, and the stage metadata.

#include "korvane_usd_scene/stage.hpp"

namespace korvane_usd_scene::fuzz {

inline void traverse(const stage::UsdStage& stage) {
    for (const auto& prim : stage.prims()) {
        (void)stage.world_transform(prim);
        (void)stage.type_name(prim.path());
    }
    (void)stage.up_axis();
    (void)stage.meters_per_unit();
}

}  // namespace korvane_usd_scene::fuzz
