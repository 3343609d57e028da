#pragma once
// The world velocity of a geometry's frame in one world: its link's angular
// velocity, and the link origin's velocity carried to the geometry's origin
// (v + w × r, r the local position turned into world axes). A world
// geometry, or one on a mocap link, does not move.

#include <cstdint>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin_hl::model::view {

korvane_math::Vec3 geometry_linear_velocity(const SceneTreeViewer& viewer, uint64_t geometry,
                                            const InstanceState& data);
korvane_math::Vec3 geometry_angular_velocity(const SceneTreeViewer& viewer, uint64_t geometry,
                                             const InstanceState& data);

}  // namespace velorin_hl::model::view
