#pragma once
// The simulation half of a spawn, as the start-up scene and the load
// commands use it: the simulator takes the model, every simulated world
// gets an instance with its forward kinematics run, every world a
// scene-instance entity, and SceneSpawnedEvent announces them. The visual
// entities of a world are spawned beside it by the render group.

#include <filesystem>
#include <string_view>

#include "dazoduda/io.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::command {

inline constexpr std::string_view kSpawnSceneFromModel = "dazoduda::command::SpawnSceneFromModel";
inline constexpr std::string_view kSpawnSceneFromFile = "dazoduda::command::SpawnSceneFromFile";
inline constexpr std::string_view kSpawnSceneFromModelWithProgress =
    "dazoduda::scene_progress::SpawnSceneFromModelWithProgress";
inline constexpr std::string_view kNoWorlds = "the loading settings spawn no world";

// Marks a world's scene-instance entity.
struct SceneInstanceEntity {
    uint64_t world = 0;  // position in the spawn order
};

// Replaces the previous scene. On an error nothing has changed.
velor_utils::Result<void> spawn_scene_from_model(velor_app::World& world, velorin_core::model::Model model,
                                                 const io::SceneLoadingSettings& settings);

// Reads the scene file through the scene loader (the delegate's
// on_kvr_loaded edits the World, when there is a delegate), compiles it and
// spawns it.
velor_utils::Result<void> spawn_scene_from_file(velor_app::World& world, const std::filesystem::path& path,
                                                const io::SceneLoadingSettings& settings);

}  // namespace dazoduda::command
