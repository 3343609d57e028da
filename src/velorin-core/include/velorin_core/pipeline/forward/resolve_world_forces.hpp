#pragma once
// Link forces and torques given in world axes, turned into the link frames of
// the poses a forward-kinematics pass has just computed, and added to the
// link forces of the world's next step.

#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace velorin_core::pipeline::forward {

void resolve_world_forces(data::DynamicsData& dynamics, const data::GlobalTransforms& transforms);

}  // namespace velorin_core::pipeline::forward
