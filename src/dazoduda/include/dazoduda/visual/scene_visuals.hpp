#pragma once
// The visual half of a spawn: every world drawn through the toolkit's
// SpawnSceneFromModel (its root carries SceneMeta with the world's offset),
// with one entity per link and the world's scene cameras, geometry parts and
// links recorded on the world's scene-instance entity (SceneVisualization,
// SceneVisualParts), and the world's gizmo tags (gizmo_tags); each
// geometry root carries the shape it shows (geom_visuals). Every frame
// after the tick the parts, links, tags and scene cameras of each simulated
// world are moved to its simulator instance's
// poses (the instance SyncSceneVisualFromPhysics names; an index the
// simulator no longer has is skipped), after the worlds' changed shape
// overrides were drawn.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dazoduda/io.hpp"
#include "dazoduda/visual/link_poses.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::visual {

inline constexpr std::string_view kCameraNotFound = "Camera entity {} not found";
inline constexpr std::string_view kInvalidEntity = "invalid entity";
inline constexpr std::string_view kTooManyCameraPoses = "more camera poses than the world's cameras";

// On a world's scene-instance entity: every drawn part with its geometry index.
struct SceneVisualParts {
    std::vector<std::pair<uint64_t, velor_app::Entity>> parts;
};

// Spawns the system camera and the visuals of `scenes` (one scene-instance entity per world, in
// world order) when the world has an asset server; without one (a
// simulation-only app) nothing is spawned. On an error nothing is spawned.
velor_utils::Result<void> spawn_scene_visuals(velor_app::World& world, const velorin_core::model::Model& model,
                                              const io::SceneLoadingSettings& settings,
                                              std::span<const velor_app::Entity> scenes, const std::string& asset_root);

// Moves the visuals of every simulated world to its instance's poses (run
// by the simulation schedules after the tick).
void sync_scene_visuals(velor_app::World& world);

// Shows or hides the drawn parts and point clouds of one world (its
// scene-instance entity); its lights stay.
void set_scene_visible(velor_app::World& world, velor_app::Entity scene, bool visible);

// The visuals of one world (its scene-instance entity) moved to the given
// world poses of its apparent links, pose l to link l; links past the poses
// take the identity. A link entity gone while its world lives is fatal.
velor_utils::Result<void> sync_link_visuals(velor_app::World& world, velor_app::Entity scene,
                                            std::span<const Pose> link_poses);
// The world's scene cameras moved to the poses (world poses, its offset
// added), pose i to camera i; a camera entity gone is skipped with a
// warning, more poses than cameras is fatal.
void sync_camera_pose_to_visual(velor_app::World& world, velor_app::Entity scene, std::span<const Pose> poses);

}  // namespace dazoduda::visual
