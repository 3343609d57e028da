#pragma once
// Every authored pose of a hierarchy (links, mocap and welded bodies, the
// geometries, sites, cameras, lights and Gaussian splats on links and on the
// world), and the world pose each composes to, must be finite: a welded body
// or a mocap body is no link of the solver, so nothing downstream would see
// its pose go NaN. Run on whole Worlds only: a sub-model's poses are composed
// under a parent it does not know yet.

#include "korvane_scene_descriptor/multibody/hierarchy.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::multibody::finite_poses {

// {} = the element ("Link 'arm' at body index 0, link index 2", "Site 's' at
// index 0 on Link …", "World Camera 'c' at index 1"), then its pose as authored.
inline constexpr const char kPoseNotFinite[] = "{}: pose {} is not finite";
// The same, then the pose it composes to in the world.
inline constexpr const char kWorldPoseNotFinite[] = "{}: pose {} places it at {} in the world, which is not finite";

// The first element, bodies in order and links in pre-order, then the
// world-level items, whose pose is not finite.
velor_utils::Result<void> check(const hierarchy::Hierarchy& hierarchy);

}  // namespace korvane_scene_descriptor::multibody::finite_poses
