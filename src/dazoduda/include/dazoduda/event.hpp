#pragma once
// The viewer's events: the stages of a scene load, a finished spawn, a panic in the simulation, and the
// message a view writes when the user edited joint values.

#include <cstdint>
#include <string>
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

// A stage of a scene load, triggered on the application world.
struct SceneLoadEvent {
    enum class Stage : uint8_t {
        LoadStarted,
        DescriptorLoaded,
        AssetsRequested,
        AssetsLoaded,
        CompileStarted,
        Compiled,
        SpawnRequested,
        Failed,
    };
    Stage stage = Stage::LoadStarted;
    std::string message;  // for Failed
};

// A message: joint values were changed in this frame.
struct JointValuesChanged {};

}  // namespace dazoduda::event
