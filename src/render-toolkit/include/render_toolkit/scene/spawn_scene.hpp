#pragma once
// SpawnSceneFromModel: a compiled model shown as N worlds of visual-only
// instances. It clears the scenes shown before, builds the model's render
// assets (render_assets), and spawns for every world a root entity
// (SceneMeta) and, at the model's rest poses moved by the world's offset, one
// entity per drawn part of every geometry (Mesh3d, the material its binding
// gives that world, RenderPlacement, its place in the geometry's frame
// composed into its Transform and, when that moves or turns it, PartOffset;
// the assets' labels go to the RenderAssetLabels resource) and, when asked, the model's lights on
// that world's layers (lights_in_system_layers: on every world's), riding
// on their links' entities (SceneLink, one per link of every world, which
// whoever moves the links updates; SpawnLightsCommand), a
// directional light of a model shown in several worlds spawned once, on
// every world's layers; and its scene cameras seeing display groups 0 to 2
// of that world only (infinite planes only in worlds whose `extra` is on;
// with two worlds or more these and height fields are drawn in the world's
// second layer block, which its scene cameras see and the system camera
// sees for world 0 alone, so that the worlds side by side share one ground) (lit by the scene's environment cubes when
// it has both). With both cubes the model's ambient light becomes AmbientLight; without, it becomes the uniform-colour
// environment light (SimpleEnvConfig, drawn when the app has the SimpleEnvPlugin) over a faint black AmbientLight.
// Needs the asset server (the asset plug-in).
//
//     SpawnSceneFromModel spawn{model, {.worlds = 4, .offsets = {...}}, "scenes/room"};
//     auto roots = spawn.apply(app.world());   // or queue it: spawn.queue(commands)

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render_toolkit/scene/scene_data.hpp"
#include "velor_app/ecs/commands.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"

namespace render_toolkit::scene {

inline constexpr std::string_view kNoAssetServer = "SpawnSceneFromModel needs the asset server (asset_server)";
inline constexpr std::string_view kSpawnFailed = "dazoduda::command::SpawnSceneFromModel: {}";

inline constexpr uint32_t kSimplifyAboveWorlds = 100;
inline constexpr std::string_view kNotASkybox = "warning: try to assign a non-skybox image to camera skybox rendering";

// The scene's skybox cube: its "skybox" texture when that is a skybox
// (another kind is logged with kNotASkybox); none otherwise.
std::optional<velor_app::render::ImageHandle> get_skybox_tex(const std::map<std::string, io::LoadedTexture>& handles);

// Main world resource, set by every spawn: the scene's skybox, at the
// scene's environment intensity, and its environment light (both cubes
// loaded or to be prefiltered), for its system camera to show and be lit by.
struct SceneSkybox {
    std::optional<velor_app::render::Skybox> skybox;
    std::optional<velor_app::render::EnvironmentMapLight> environment;
};

struct SceneLoadingSettings {
    uint32_t worlds = 1;
    std::vector<korvane_math::Vec3> offsets;  // per world; missing entries are zero
    bool spawn_lights = true;
    bool spawn_cameras = true;
    bool extra = true;  // false: infinite planes are not drawn
    // Each world's own switches; worlds beyond the list take the three above.
    struct WorldSwitches {
        bool spawn_lights = true;
        bool spawn_cameras = true;
        bool extra = true;
    };
    std::vector<WorldSwitches> per_world;
    bool shadows = true;
    // Lights light every world's instances, not their own world's only.
    bool lights_in_system_layers = false;
    bool simplify_render_mesh = false;  // also on for more than kSimplifyAboveWorlds worlds
    // The scene cameras' offscreen targets.
    uint32_t camera_width = 640;
    uint32_t camera_height = 480;
    float exposure = 1.0f / (1.2f * 4096.0f);  // EV100 12, as the scene's light values expect
};

// A spawned scene camera: its index in the model's cameras.
struct SceneCamera {
    uint64_t index = 0;
};

// A link's entity in one world (index into the apparent model's links), at
// the link's pose moved by the world's offset; the lights it carries ride on it.
struct SceneLink {
    uint64_t index = 0;
};

// The geometry a spawned entity draws (index into the apparent model's geometries).
struct SceneGeometry {
    uint64_t index = 0;
};

struct SpawnSceneFromModel {
    std::shared_ptr<const velorin_core::model::Model> model;
    SceneLoadingSettings settings;
    std::string asset_root;  // the scene file's directory as an asset path

    // The root entities, world by world; on failure nothing new is spawned.
    velor_utils::Result<std::vector<velor_app::Entity>> apply(velor_app::World& world) const;
    // As a deferred command; a failure is logged with kSpawnFailed.
    void queue(velor_app::Commands& commands) const;
};

}  // namespace render_toolkit::scene
