/*
 * Applies camera changes on both sides of the renderer: to the service's world, where cameras are
 * entities, and to the client's state registry, where CameraStateManager mirrors them. Commands
 * that change mirrored state pair apply with apply_to_client, so the two must be kept in
 * agreement. Scene cameras are reached through RenderWorld's scenes and the camera list of each
 * SceneVisualization, and the commands that walk those scenes end quietly when there is no
 * RenderWorld. The system pose can also arrive at the client as an event, which writes the same
 * mirror fields.
 */
#include "velor_render/camera.hpp"

#include "dazoduda/render.hpp"
#include "dazoduda/visual/scene_cameras.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "dazoduda/world_ext.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/override_core.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_log/log.hpp"
#include "velor_render/framework/state.hpp"
#include "velor_render/load_model.hpp"

namespace velor_render::camera {
namespace {

// An unset half leaves the mirrored half untouched, so a change of position alone keeps the last
// known rotation.
void write_system_pose(CameraStateManager& mirror, const SystemPose& pose) {
    if (pose.position) mirror.system_position = *pose.position;
    if (pose.rotation) mirror.system_rotation = *pose.rotation;
}

}  // namespace

void ChangeMainCamera::apply(ServiceWorld& world) {
    // The system camera is the default target; world and camera index are read for the Scene kind
    // alone.
    dazoduda::render::MainCameraIndex target = dazoduda::render::SystemCameraIndex{};
    if (camera.kind == MainCamera::Kind::Scene) target = dazoduda::render::SceneCameraIndex{camera.world, camera.camera};
    // A selection naming no camera of the loaded scene leaves the window's camera as it is.
    if (auto switched = dazoduda::render::switch_main_camera(world, target); !switched) {
        velor_app::report_command_error(world, kSwitchMainCamera, switched.error());
    }
}

void ChangeMainCamera::apply_to_client(command::ClientStateRegistry& states) const {
    states.required<CameraStateManager>().main_camera = camera;
}

void SetCameraActive::apply(ServiceWorld& world) {
    // The target and flag are copied into the closure because it runs later, when this command
    // object may no longer exist.
    world.defer([target = target, active = active](ServiceWorld& w) {
        if (!target.scene) {
            dazoduda::render::change_system_camera_state(w, active);
            return;
        }
        const dazoduda::render::SceneCameraIndex index{target.scene->world, target.scene->camera};
        if (auto changed = dazoduda::render::change_camera_state(w, index, active); !changed) {
            velor_app::report_command_error(w, kChangeCameraState, changed.error());
        }
    });
}

void SetCameraActive::apply_to_client(command::ClientStateRegistry& states) const {
    auto& mirror = states.required<CameraStateManager>();
    if (!target.scene) {
        mirror.system_active = active;
        return;
    }
    // A key that is not in scene_active is logged and dropped, never inserted, so a mistyped
    // camera cannot add an entry to the mirror.
    const auto found = mirror.scene_active.find(*target.scene);
    if (found == mirror.scene_active.end()) {
        velor_log::warn(kCameraTarget, fmt::runtime(kUnknownSceneCamera), target.scene->world, target.scene->camera);
        return;
    }
    found->second = active;
}

void SetSceneCameraOutput::apply(ServiceWorld& world) {
    namespace modes = render_toolkit::render_utils;
    using korvane_scene_descriptor::visuals::Segmentation;
    const auto* render_world = world.resource<dazoduda::render::RenderWorld>();
    if (render_world == nullptr) return;
    // depth_only wins over segmentation. Colorful with depth_only gives kModeDepth and
    // kResolvePlain; Colorful alone gives kModeSegmentation and kResolveColorful.
    const uint8_t mode = depth_only                             ? modes::kModeDepth
                         : segmentation == Segmentation::Disable ? modes::kModeColor
                                                                 : modes::kModeSegmentation;
    const uint8_t key = segmentation == Segmentation::Colorful && !depth_only ? modes::kResolveColorful
                                                                              : modes::kResolvePlain;
    for (const velor_app::Entity scene : render_world->scenes) {
        const auto* vis = world.get<dazoduda::scene::SceneVisualization>(scene);
        // The index counts within one scene, so the same slot is changed in each scene that has
        // it, and scenes with shorter lists are passed over.
        if (vis == nullptr || camera >= vis->cameras.size()) continue;
        const velor_app::Entity e = vis->cameras[camera];
        if (!world.alive(e) || world.has<render_toolkit::WindowCamera>(e)) continue;
        // The override core gives the camera its new mode's products at its next update.
        world.insert(e, modes::CameraRenderMode{mode});
        world.insert(e, modes::ViewResolveKey{key});
        auto* settings = world.get_mut<render_toolkit::app::ViewSettings>(e);
        if (settings != nullptr && mode != modes::kModeColor) settings->msaa = 1;  // depth and ids: single-sampled
    }
}

void SetSceneCameraTarget::apply(ServiceWorld& world) {
    const auto* render_world = world.resource<dazoduda::render::RenderWorld>();
    if (render_world == nullptr) return;
    // A headless service draws window cameras into images, as at the launch.
    velorin::plugins::camera::Camera drawn = record;
    // The target is worked out from the client's record and stored in the copy; without a
    // CameraImageSize the copy goes on unchanged.
    if (const auto* size = world.resource<load_model::CameraImageSize>()) {
        drawn.render_target = load_model::service_target(record, *size);
    }
    for (const velor_app::Entity scene : render_world->scenes) {
        const auto* vis = world.get<dazoduda::scene::SceneVisualization>(scene);
        if (vis == nullptr || camera >= vis->cameras.size()) continue;
        dazoduda::visual::retarget_scene_camera(world, drawn, vis->cameras[camera]);
    }
}

void ChangeSystemCameraPose::apply(ServiceWorld& world) {
    // Each half is converted only when set, so an unset one stays an empty optional and is not
    // mistaken for a zero position or rotation.
    std::optional<korvane_math::Vec3> position;
    std::optional<korvane_math::Quat> rotation;
    if (pose.position) position = korvane_math::Vec3{{(*pose.position)[0], (*pose.position)[1], (*pose.position)[2]}};
    if (pose.rotation) {
        const auto& r = *pose.rotation;
        rotation = korvane_math::Quat{r[0], r[1], r[2], r[3]};
    }
    dazoduda::world_ext::set_system_camera_pose(world, position, rotation);
}

void ChangeSystemCameraPose::apply_to_client(command::ClientStateRegistry& states) const {
    write_system_pose(states.required<CameraStateManager>(), pose);
}

void ChangeSystemCameraView::apply(ServiceWorld& world) {
    dazoduda::world_ext::set_system_camera_view(
        world, korvane_math::Vec3{{view.look_at[0], view.look_at[1], view.look_at[2]}}, view.distance, view.elevation,
        view.azimuth);
}

void SyncSceneCameraPoseToVisual::apply(ServiceWorld& world) {
    const auto* render_world = world.resource<dazoduda::render::RenderWorld>();
    if (render_world == nullptr) return;
    // The poses form one flat list, scene after scene. cursor marks where the current scene's run
    // begins, and covered counts the scenes handled in full.
    size_t cursor = 0;
    size_t covered = 0;
    std::vector<dazoduda::visual::Pose> run;
    for (const velor_app::Entity scene : render_world->scenes) {
        const auto* vis = world.get<dazoduda::scene::SceneVisualization>(scene);
        const size_t n = vis != nullptr ? vis->cameras.size() : 0;
        // A scene is posed in full or not at all. With 5 poses and three scenes of 2 cameras, the
        // third finds 2 > 1 and stops the loop with covered at 2. The subtraction cannot wrap, as
        // cursor never passes poses.size().
        if (n > poses.size() - cursor) break;
        run.clear();
        for (size_t c = 0; c < n; ++c) {
            const Pose7& p = poses[cursor + c];
            // A Pose7 holds the position in elements 0 to 2 and the rotation in 3 to 6, while Pose
            // takes the rotation first.
            run.push_back({korvane_math::Quat{p[3], p[4], p[5], p[6]}, korvane_math::Vec3{{p[0], p[1], p[2]}}});
        }
        dazoduda::visual::sync_camera_pose_to_visual(world, scene, run);
        cursor += n;
        ++covered;
    }
    // A scene without a visualization needs no poses and still counts as covered, so the warning
    // means that the list ran short.
    if (covered < render_world->scenes.size()) {
        velor_log::warn(kCameraTarget, fmt::runtime(kFewCameraPoses), poses.size(), covered,
                        render_world->scenes.size());
    }
}

// Shares write_system_pose with the client half of ChangeSystemCameraPose, so both follow the same
// rule for unset halves.
void SetSystemCameraPose::apply(command::ClientStateRegistry& states, event_buffer::EventBuffer&) {
    write_system_pose(states.required<CameraStateManager>(), pose);
}

}  // namespace velor_render::camera
