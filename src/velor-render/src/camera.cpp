#include "velor_render/camera.hpp"

#include <algorithm>
#include <cmath>

#include "velor_log/log.hpp"
#include "velor_render/framework/state.hpp"

namespace velor_render::camera {
namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kHalfPi = 1.5707963f;

scene::CameraPose camera_pose(const Pose7& p) {
    return {scene::Vec3{{p[0], p[1], p[2]}}, scene::Quat{p[3], p[4], p[5], p[6]}};
}

void write_system_pose(CameraStateManager& mirror, const SystemPose& pose) {
    if (pose.position) mirror.system_position = *pose.position;
    if (pose.rotation) mirror.system_rotation = *pose.rotation;
}

}  // namespace

OrbitAngles orbit_angles(const OrbitView& view, const scene::Vec3& up) {
    const float az = view.azimuth * kDegrees;
    const float el = view.elevation * kDegrees;
    const float length = korvane_math::norm(up);
    const float uz = length > 0.0f ? up[2] / length : 0.0f;
    OrbitAngles out;
    out.radius = std::max(view.distance, kMinOrbitRadius);
    if (std::fabs(uz) > 0.99f) {
        out.yaw = az - kHalfPi;
        out.pitch = -kHalfPi - el;
    } else {
        out.yaw = az;
        out.pitch = -el;
    }
    return out;
}

scene::CameraPose orbit_pose(const scene::Orbit& orbit) {
    const scene::Quat rotation = scene::Quat::from_axis_angle(orbit.axis[1], orbit.yaw) *
                                 scene::Quat::from_axis_angle(orbit.axis[0], -orbit.pitch);
    const scene::Vec3 back = rotation.rotation_matrix() * scene::Vec3{{0.0f, 0.0f, orbit.radius}};
    return {orbit.focus + back, rotation};
}

void ChangeMainCamera::apply(ServiceWorld& world) {
    auto* scenes = world.resource<scene::RenderScenes>();
    if (scenes == nullptr) return;
    if (camera.kind == MainCamera::Kind::Scene &&
        (camera.world >= scenes->instances.size() || camera.camera >= scenes->instances[camera.world].cameras.size())) {
        velor_log::warn(kCameraTarget, fmt::runtime(kMainCameraMissing), camera.world, camera.camera);
        return;
    }
    scenes->main_camera = camera;
}

void ChangeMainCamera::apply_to_client(command::ClientStateRegistry& states) const {
    states.required<CameraStateManager>().main_camera = camera;
}

void SetCameraActive::apply(ServiceWorld& world) {
    world.defer([target = target, active = active](ServiceWorld& w) {
        auto* scenes = w.resource<scene::RenderScenes>();
        if (scenes == nullptr) return;
        if (!target.scene) {
            if (scenes->system_camera) scenes->system_camera->active = active;
            return;
        }
        const CameraKey key = *target.scene;
        if (key.world >= scenes->instances.size() || key.camera >= scenes->instances[key.world].cameras_enabled.size()) {
            velor_log::warn(kCameraTarget, fmt::runtime(kUnknownSceneCamera), key.world, key.camera);
            return;
        }
        scenes->instances[key.world].cameras_enabled[key.camera] = active;
    });
}

void SetCameraActive::apply_to_client(command::ClientStateRegistry& states) const {
    auto& mirror = states.required<CameraStateManager>();
    if (!target.scene) {
        mirror.system_active = active;
        return;
    }
    const auto found = mirror.scene_active.find(*target.scene);
    if (found == mirror.scene_active.end()) {
        velor_log::warn(kCameraTarget, fmt::runtime(kUnknownSceneCamera), target.scene->world, target.scene->camera);
        return;
    }
    found->second = active;
}

void ChangeSystemCameraPose::apply(ServiceWorld& world) {
    auto* scenes = world.resource<scene::RenderScenes>();
    if (scenes == nullptr || !scenes->system_camera) return;
    auto& camera = *scenes->system_camera;
    if (pose.position) camera.pose.position = scene::Vec3{{(*pose.position)[0], (*pose.position)[1], (*pose.position)[2]}};
    if (pose.rotation) {
        const auto& r = *pose.rotation;
        camera.pose.rotation = scene::Quat{r[0], r[1], r[2], r[3]};
    }
    camera.moved = true;
}

void ChangeSystemCameraPose::apply_to_client(command::ClientStateRegistry& states) const {
    write_system_pose(states.required<CameraStateManager>(), pose);
}

void ChangeSystemCameraView::apply(ServiceWorld& world) {
    auto* scenes = world.resource<scene::RenderScenes>();
    if (scenes == nullptr || !scenes->system_camera) return;
    auto& camera = *scenes->system_camera;
    const OrbitAngles angles = orbit_angles(view, camera.orbit.axis[1]);
    camera.orbit.focus = scene::Vec3{{view.look_at[0], view.look_at[1], view.look_at[2]}};
    camera.orbit.yaw = angles.yaw;
    camera.orbit.pitch = angles.pitch;
    camera.orbit.radius = angles.radius;
    camera.pose = orbit_pose(camera.orbit);
    camera.moved = true;
}

void SyncSceneCameraPoseToVisual::apply(ServiceWorld& world) {
    auto* scenes = world.resource<scene::RenderScenes>();
    if (scenes == nullptr) return;
    size_t cursor = 0;
    size_t covered = 0;
    for (scene::SceneInstance& instance : scenes->instances) {
        const size_t n = instance.cameras.size();
        if (n > poses.size() - cursor) break;
        for (size_t c = 0; c < n; ++c) instance.cameras[c] = camera_pose(poses[cursor + c]);
        cursor += n;
        ++covered;
    }
    if (covered < scenes->instances.size()) {
        velor_log::warn(kCameraTarget, fmt::runtime(kFewCameraPoses), poses.size(), covered,
                        scenes->instances.size());
    }
}

void SetSystemCameraPose::apply(command::ClientStateRegistry& states, event_buffer::EventBuffer&) {
    write_system_pose(states.required<CameraStateManager>(), pose);
}

}  // namespace velor_render::camera
