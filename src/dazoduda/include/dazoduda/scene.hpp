#pragma once
// The component that ties a world's scene-instance entity to its visual
// entities (inserted by the instance visuals, read afterwards), and the
// command that compiles a loaded scene and hands the model to the spawn.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "dazoduda/io.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velor_app/ecs/entity.hpp"
#include "velor_app/ecs/world.hpp"
#include "velorin/loader/asset.hpp"

namespace dazoduda::scene {

inline constexpr std::string_view kLogTarget = "dazoduda::scene";
inline constexpr std::string_view kCompileFailed = "Failed to compile scene: {}";

// The entry of a model camera that a world does not draw (an orthographic one,
// or every camera of a world spawned without cameras): never alive.
inline constexpr velor_app::Entity kNotDrawnCamera{UINT32_MAX, UINT32_MAX};

struct SceneVisualization {
    std::vector<velor_app::Entity> links;  // per model link, in link order
    // Per model camera, in model order (kNotDrawnCamera where none was spawned); empty without cameras.
    std::vector<velor_app::Entity> cameras;
    std::vector<velor_app::Entity> geoms;    // root of each geometry's visual, in model order
    velor_app::Entity root;                  // the world's visual root
    uint64_t instance = 0;                   // position in the spawn order
};

// A loaded scene with every asset file's bytes, keyed as the compiler's
// byte source looks them up (the scene's folder joined with the asset path).
struct SpawnSceneFromAssetReadyKvr {
    io::AssetSource source;
    korvane_scene_descriptor::World world;
    std::optional<std::filesystem::path> path;  // within the source
    std::optional<io::SceneLoadingSettings> settings;
    velorin::loader::ByteMap binaries;
};

// Compiles and queues the spawn; a compile failure is reported as a
// SceneLoadEvent and in the log, and the scene shown stays.
void spawn_scene_from_asset_ready_kvr(velor_app::World& world, SpawnSceneFromAssetReadyKvr ready);

}  // namespace dazoduda::scene
