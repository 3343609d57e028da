/*
 * Frames a model in the viewer with an orbiting system camera and lights it with a directional
 * head light. Spawning first removes the earlier camera and lights, then turns the model's bounds
 * and camera settings into one orbit (focus, axes, yaw, pitch, distance) that feeds both the
 * transform and the controller. Camera and head light are separate entities that start with equal
 * transforms, so the follow step has to copy the watched camera's transform onto the light
 * afterwards. Marker components let the later calls find both.
 */
#include "dazoduda/visual/system_camera.hpp"

#include "render_toolkit/scene/spawn_scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <variant>

#include "dazoduda/render.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/driver/pan_orbit_controller.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "velor_app/render/components.hpp"
#include "velor_log/log.hpp"
#include "velorin/compile/components.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/compile/worldbound.hpp"

namespace dazoduda::visual {

using korvane_math::Quat;
using korvane_math::Vec3;
using render_toolkit::Transform;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRadiansPerDegree = kPi / 180.0f;
constexpr float kNoNearClip = 0.001f;

// The shortest rotation taking (0, 1, 0) to `up` (unit).
Quat from_y_to(const Vec3& up) {
    const Vec3 y{{0.0f, 1.0f, 0.0f}};
    const float d = korvane_math::dot(y, up);
    // When `up` is almost (0, -1, 0) the cross product is near zero and gives no axis, so a half
    // turn about x is used. In the general case, the cap at 1 keeps a dot product rounded slightly
    // past 1 from making acos return NaN.
    if (d < -0.9999f) return Quat::from_axis_angle(Vec3{{1.0f, 0.0f, 0.0f}}, kPi);
    return Quat::from_axis_angle(render_toolkit::normalized(korvane_math::cross(y, up)), std::acos(std::min(d, 1.0f)));
}

}  // namespace

void despawn_system_camera(velor_app::World& world) {
    for (const velor_app::Entity e : world.with<render_toolkit::render_utils::SystemCamera>()) {
        velor_log::debug(kLogTarget, kSystemCameraReplaced);
        world.despawn(e);
    }
    for (const velor_app::Entity e : world.with<CameraHeadLight>()) world.despawn(e);
}

// The model must hold a WorldBound and a CameraModel; Visuals and LowPhyScene are optional and
// have fallbacks. The returned entity is the camera, not the head light.
velor_app::Entity spawn_system_camera(velor_app::World& world, const velorin_core::model::Model& model) {
    despawn_system_camera(world);
    const auto& bound = model.get<velorin_hl::compile::worldbound::WorldBound>();
    const auto& cameras = model.get<velorin::plugins::camera::CameraModel>();
    const korvane_scene_descriptor::visuals::Visual visual =
        model.try_get<velorin::compile::Visuals>() ? model.get<velorin::compile::Visuals>().visual
                                                   : korvane_scene_descriptor::visuals::Visual{};
    // A box from (-1, -1, 0) to (1, 1, 2) gives half (1, 1, 1), focus (0, 0, 1) and a bounding
    // radius of about 1.73.
    const Vec3 half = (bound.max - bound.min) * 0.5f, focus = (bound.max + bound.min) * 0.5f;
    const float radius = korvane_math::norm(half);
    const auto* low = model.try_get<velorin_core::model::scene::LowPhyScene>();
    // options_head serves as an axis index; without a low-level scene, or with an index of 3 or
    // more, z is up.
    const Vec3 up = Vec3::unit(low != nullptr && low->options_head < 3 ? low->options_head : 2);

    // With z up, azimuth 90 and elevation -45 give yaw 0 and pitch 45 - 90 = -45 degrees. With y
    // up the pitch is not shifted, and with x up it gains acos(0), which is 90 degrees.
    const float yaw = (cameras.azimuth - 90.0f) * kRadiansPerDegree;
    float pitch = -cameras.elevation * kRadiansPerDegree;
    if (std::abs(up.z()) > 0.99f) {
        pitch -= kPi / 2.0f;
    } else if (std::abs(up.y()) <= 0.99f) {
        pitch += std::acos(up.y());
    }
    const auto& free = cameras.free_camera;
    // disable_near_clip wins over a positive znear, which is taken as a plain distance; z_near and
    // z_far are multiples of the radius.
    const float near = visual.disable_near_clip ? kNoNearClip
                       : free.znear > 0.0f      ? free.znear
                                                : radius * visual.z_near;
    const float far = radius * visual.z_far;
    // Backs off until the bounding radius fits half the vertical field: radius 2 at 90 degrees
    // gives 2 / tan(45) = 2, plus near.
    const float distance = radius / std::tan(free.fovy * kRadiansPerDegree / 2.0f) + near;
    const Quat q = from_y_to(up);
    // The controller's pitch axis, yaw axis (up) and the axis completing them.
    const Vec3 pitch_axis = render_toolkit::rotate(q, Vec3{{1.0f, 0.0f, 0.0f}});
    // With z up the pitch axis stays x, and the third axis is z cross x = y.
    const std::array<Vec3, 3> axis{pitch_axis, up, korvane_math::cross(up, pitch_axis)};

    render_toolkit::Projection projection =
        free.orthographic ? render_toolkit::Projection{render_toolkit::OrthographicProjection{}}
                          : render_toolkit::Projection{render_toolkit::PerspectiveProjection{
                                free.fovy * kRadiansPerDegree, 1.0f, near, far}};
    Transform transform;
    // Has to run before the spawns, which store the transform and projection passed here.
    render_toolkit::driver::apply_orbit_transform(focus, axis, transform, projection, yaw, pitch, distance);

    render_toolkit::driver::PanOrbitCamera controller;
    // Current and target values start equal, which leaves the controller no distance to ease over.
    controller.focus = controller.target_focus = focus;
    controller.radius = distance;
    controller.yaw = yaw;
    controller.pitch = pitch;
    controller.target_radius = distance;
    controller.target_yaw = yaw;
    controller.target_pitch = pitch;
    controller.smoothness = 0.1f;
    controller.axis = axis;

    std::optional<render_toolkit::RenderTargetInfo> target;
    // A render target set in the model takes precedence over the window. With neither, or with
    // several primary windows, the camera is spawned without target info.
    if (free.render_target) {
        target = render_toolkit::RenderTargetInfo{free.render_target->width, free.render_target->height, 1.0f,
                                                  std::nullopt};
    } else if (const auto windows = world.with<render_toolkit::Window, render_toolkit::PrimaryWindow>();
               windows.size() == 1) {
        const auto& window = *world.get<render_toolkit::Window>(windows.front());
        target = render_toolkit::RenderTargetInfo{window.physical_width, window.physical_height, 1.0f, std::nullopt};
    }
    render_toolkit::app::ViewSettings view;
    // The head light and ambient are physical (lux): a daylight camera's exposure brings them to the display's range.
    view.exposure = kDaylightExposure;
    if (visual.tonemapping.method == korvane_scene_descriptor::visuals::ToneMappingMethod::Aces) {
        view.tone_mapping = velor_pbr::ToneMapping::AcesFitted;
    }
    // Far surfaces fade into the scene's fog colour.
    const auto& fog = visual.fog_color;
    view.fog = velor_pbr::DistanceFog{{fog[0], fog[1], fog[2], 1.0f}, kFogStart, kFogEnd};
    // A 3D camera: the scene's uniform environment light (its ambient) lights it too.
    const velor_app::Entity camera = world.spawn_with(
        transform, render_toolkit::Camera{true, target}, projection, view, std::move(controller),
        render_toolkit::render_utils::SystemCamera{}, render::CameraEnabled{true},
        CameraName{std::string(kSystemCameraName)}, velor_app::render::Camera3d{},
        render_toolkit::taa::TemporalAntiAliasing{});
    if (!free.render_target) world.insert(camera, render_toolkit::WindowCamera{});
    if (const auto* sky = world.resource<render_toolkit::scene::SceneSkybox>()) {
        if (sky->skybox) world.insert(camera, *sky->skybox);
        if (sky->environment) world.insert(camera, *sky->environment);
    }

    velor_pbr::Light head;
    head.kind = velor_pbr::LightKind::Directional;
    head.color = visual.head_light.color;
    head.intensity = visual.head_light.luminous_power;
    world.spawn_with(render_toolkit::app::Light3d{head}, transform, CameraHeadLight{});
    return camera;
}

void follow_main_camera(velor_app::World& world) {
    // The window's main camera: the system camera unless a scene camera was made the main one.
    std::optional<velor_app::Entity> followed;
    if (const auto* render_world = world.resource<render::RenderWorld>()) {
        if (const auto* scene = std::get_if<render::SceneCameraIndex>(&render_world->main_camera)) {
            auto camera = render::scene_camera_entity(world, *render_world, *scene);
            // A scene camera that is gone or has no transform falls through to the system camera.
            if (camera && world.alive(*camera) && world.has<Transform>(*camera)) followed = *camera;
        }
    }
    if (!followed) {
        const auto cameras = world.with<render_toolkit::render_utils::SystemCamera, Transform>();
        // With no system camera, or more than one, the head lights keep their last pose.
        if (cameras.size() != 1) return;
        followed = cameras.front();
    }
    const Transform at = *world.get<Transform>(*followed);
    // The renderer takes a light's direction from its rotation.
    for (const velor_app::Entity e : world.with<CameraHeadLight, Transform>()) *world.get_mut<Transform>(e) = at;
}

}  // namespace dazoduda::visual
