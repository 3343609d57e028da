#pragma once
// How many worlds a scene is spawned with, where, and with which render
// features; and the per-world record the spawn hands to the visuals.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velor_app/ecs/entity.hpp"

namespace dazoduda::io {

// The asset source a path names with a "name://" prefix; none is the default source.
using AssetSource = std::optional<std::string>;

struct SceneInstanceSettings {
    std::array<float, 3> offset{0.0f, 0.0f, 0.0f};  // the world's placement
    bool simulate = true;       // gets a simulator instance
    bool spawn_cameras = true;
    bool spawn_lights = true;
    bool extra = true;          // false: infinite planes get no visual in this world
};

// The default: one simulated world at the origin with cameras, lights and
// planes; every render switch on but mesh simplification.
struct SceneLoadingSettings {
    std::vector<SceneInstanceSettings> instances{SceneInstanceSettings{}};
    bool simplify_render_mesh = false;
    bool enable_ssao = true;
    bool enable_ssgi = true;
    bool enable_oit = true;
    bool enable_shadow = true;
    bool share_lights_between_envs = true;
};

struct InstanceSpawnContext {
    uint64_t world_id = 0;     // position in the spawn order
    uint64_t world_count = 0;
    velor_app::Entity parent;  // the world's scene-instance entity
    std::array<float, 3> offset{0.0f, 0.0f, 0.0f};
    bool spawn_cameras = true;
    bool spawn_lights = true;  // only world 0's when lights are shared
    bool extra = true;
    bool camera_limit = false;  // more than 31 scene cameras in the spawn
};

// One context per world of the settings, in world order.
std::vector<InstanceSpawnContext> instance_contexts(const SceneLoadingSettings& settings,
                                                    const std::vector<velor_app::Entity>& parents,
                                                    bool camera_limit);

}  // namespace dazoduda::io
