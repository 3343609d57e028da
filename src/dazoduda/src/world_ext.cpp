/*
 * Finds and moves the single system camera, and looks up a world's scene visualization. The
 * setters return without effect when the camera or a component they need is missing. Setting a
 * pose writes the transform alone, while setting a view rewrites the orbit controller and derives
 * the transform from the same values.
 */
#include "dazoduda/world_ext.hpp"

#include <algorithm>
#include <cmath>

#include "dazoduda/render.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/driver/pan_orbit_controller.hpp"

namespace dazoduda::world_ext {

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;

}  // namespace

// Several cameras count as none, so callers do not act on an arbitrary one.
std::optional<velor_app::Entity> get_system_camera_entity(const velor_app::World& world) {
    const auto cameras = world.with<render::SystemCamera>();
    if (cameras.size() != 1) return std::nullopt;
    return cameras.front();
}

const scene::SceneVisualization* get_scene_visualization(const velor_app::World& world, uint64_t world_index) {
    const auto* render_world = world.resource<render::RenderWorld>();
    if (render_world == nullptr || world_index >= render_world->scenes.size()) return nullptr;
    return world.get<scene::SceneVisualization>(render_world->scenes[world_index]);
}

void set_system_camera_pose(velor_app::World& world, const std::optional<korvane_math::Vec3>& position,
                            const std::optional<korvane_math::Quat>& rotation) {
    const auto camera = get_system_camera_entity(world);
    if (!camera) return;
    auto* transform = world.get_mut<render_toolkit::Transform>(*camera);
    if (transform == nullptr) return;
    if (position) transform->translation = *position;
    if (rotation) transform->rotation = *rotation;
}

void set_system_camera_view(velor_app::World& world, const korvane_math::Vec3& look_at, float distance,
                            float elevation, float azimuth) {
    const auto camera = get_system_camera_entity(world);
    if (!camera) return;
    auto* controller = world.get_mut<render_toolkit::driver::PanOrbitCamera>(*camera);
    auto* projection = world.get_mut<render_toolkit::Projection>(*camera);
    auto* transform = world.get_mut<render_toolkit::Transform>(*camera);
    if (controller == nullptr || projection == nullptr || transform == nullptr) return;
    const float az = azimuth * kDegrees;
    const float el = elevation * kDegrees;
    // NaN gives the smallest radius too.
    const float radius = distance > kMinOrbitRadius ? distance : kMinOrbitRadius;
    const korvane_math::Vec3 up = render_toolkit::normalized(controller->axis[1]);
    // The sign of z does not matter. With z up, azimuth 90 and elevation -45 give yaw 0 and pitch
    // -90 + 45 = -45 degrees, matching spawn_system_camera.
    const bool z_up = std::fabs(up.z()) > 0.99f;
    const float yaw = z_up ? az - kHalfPi : az;
    const float pitch = z_up ? -kHalfPi - el : -el;
    // Targets are set along with the current values; otherwise the controller would still hold the
    // old view as its goal.
    controller->focus = controller->target_focus = look_at;
    controller->yaw = yaw;
    controller->pitch = pitch;
    controller->radius = radius;
    controller->target_yaw = yaw;
    controller->target_pitch = pitch;
    controller->target_radius = radius;
    controller->force_update = true;
    // Applies the orbit at once, so the transform does not have to wait for the controller's next
    // update.
    render_toolkit::driver::apply_orbit_transform(look_at, controller->axis, *transform, *projection, yaw, pitch,
                                                  radius);
}

}  // namespace dazoduda::world_ext
