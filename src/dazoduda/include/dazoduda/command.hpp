#pragma once
// The simulation half of a spawn, as the start-up scene and the load
// commands use it: the simulator takes the model, every simulated world
// gets an instance with its forward kinematics run, every world a
// scene-instance entity, and SceneSpawnedEvent announces them. With an
// asset server every world's visuals are spawned too (visual/scene_visuals).
//
// The load commands: open a scene file through the asynchronous loader
// (SpawnSceneFromFile), and load the current model's file again with the
// current worlds' placement (ReloadModelFile).

#include <filesystem>
#include <optional>
#include <string_view>

#include "dazoduda/io.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::command {

inline constexpr std::string_view kLogTarget = "dazoduda::command";
inline constexpr std::string_view kSpawnSceneFromModel = "dazoduda::command::SpawnSceneFromModel";
inline constexpr std::string_view kSpawnSceneFromFile = "dazoduda::command::SpawnSceneFromFile";
inline constexpr std::string_view kReloadModelFile = "dazoduda::command::ReloadModelFile";
inline constexpr std::string_view kSpawnSceneFromModelWithProgress =
    "dazoduda::scene_progress::SpawnSceneFromModelWithProgress";
inline constexpr std::string_view kNoWorlds = "the loading settings spawn no world";
inline constexpr std::string_view kInstancesSpawned = "WorldModel and {} instances spawned";
inline constexpr std::string_view kCameraLimitExceeded =
    "Scene camera count({}) exceeds the defined limit of {}. Disable [visilibity_range] component.";
inline constexpr uint64_t kSceneCameraLimit = 31;
inline constexpr std::string_view kReloading = "Reloading model file: {}";
inline constexpr std::string_view kVisualsFailed = "the scene's visuals were not spawned: {}";
inline constexpr std::string_view kVelorinMissing = "Resource does not exist: velorin::simulator::Velorin";
inline constexpr std::string_view kSplatLogTarget = "dazoduda::gsrender";
inline constexpr std::string_view kSplatsNotDrawn =
    "model contains {} Gaussian Splat asset(s) and {} instance(s), but velorapp was built without the `gsrender` "
    "feature; skipping Gaussian Splat rendering";

// Marks a world's scene-instance entity, with what a reload needs of it.
struct SceneInstanceEntity {
    uint64_t world = 0;  // position in the spawn order
    io::SceneInstanceSettings settings;
    io::AssetSource source;
    std::optional<std::filesystem::path> model_dir;  // the model file's folder, when it has one
};

// On a simulated world's entity: the simulator instance its visuals follow.
struct SyncSceneVisualFromPhysics {
    uint64_t instance = 0;
};

// The viewer draws no Gaussian splats: a model that has any is warned of
// (its asset and instance counts) and otherwise spawns as it would.
void validate_renderer_capability(const velorin_core::model::Model& model);

// Replaces the previous scene. On an error nothing has changed.
velor_utils::Result<void> spawn_scene_from_model(velor_app::World& world, velorin_core::model::Model model,
                                                 const io::SceneLoadingSettings& settings,
                                                 io::AssetSource source = std::nullopt);

// Reads the scene file through the scene loader (the delegate's
// on_kvr_loaded edits the World, when there is a delegate), compiles it and
// spawns it, all at once.
velor_utils::Result<void> spawn_scene_from_file(velor_app::World& world, const std::filesystem::path& path,
                                                const io::SceneLoadingSettings& settings);

// Queues the asynchronous load of a scene file (a "name://" prefix selects
// an asset source); a command error goes to the command error handler.
void queue_spawn_scene_from_file(velor_app::World& world, std::filesystem::path path, io::SceneLoadingSettings settings);

// Loads the current model's file again with one world per scene-instance
// entity, placed and flagged as before; a model from memory reloads nothing.
velor_utils::Result<void> reload_model_file(velor_app::World& world);
// The same as a deferred command; an error goes to the command error handler.
void queue_reload_model_file(velor_app::World& world);

}  // namespace dazoduda::command
