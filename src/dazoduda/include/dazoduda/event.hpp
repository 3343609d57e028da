#pragma once
// The viewer's events: a finished spawn, a panic in the simulation, and the
// message a view writes when the user edited joint values.

#include <cstdint>
#include <vector>

#include "velor_app/ecs/entity.hpp"

namespace dazoduda::event {

// Triggered once per spawn.
struct SceneSpawnedEvent {
    std::vector<uint64_t> instances;          // simulator instance of every simulated world, in spawn order
    std::vector<velor_app::Entity> scenes;    // scene-instance entity of every world, simulated or not
};

// Triggered when a simulation step stopped on a broken invariant.
struct PanicEvent {};

// A message: joint values were changed in this frame.
struct JointValuesChanged {};

}  // namespace dazoduda::event
