/*
 * Steers orbit cameras with the mouse and eases them toward where they were steered. The input
 * step turns cursor movement and wheel messages into changes of a controller's targets for yaw,
 * pitch, radius and focus. The update step moves the current values toward those targets and
 * writes the camera's transform and projection. The targets are the link between the two, so code
 * that sets them directly gets the same easing.
 */
#include "render_toolkit/driver/pan_orbit_controller.hpp"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "render_toolkit/driver/camera_input.hpp"
#include "velor_app/ecs/messages.hpp"

namespace render_toolkit::driver {

namespace {

constexpr float kSnap = 1e-5f;
constexpr float kZoomPerWheelUnit = 0.2f;
// Zoom multiplies the radius, so a radius of zero could never grow again; this floor prevents
// that.
constexpr float kMinRadius = 0.05f;

// Eases one value; true when it still differed from its target.
bool ease(float& current, float target, float smoothness) {
    if (current == target) return false;
    // With smoothness 0.9, a value at 0 with target 1 goes to 0.1, then 0.19; with smoothness 0 it
    // lands at once. The snap below ends the approach, so the equality test above can succeed.
    current = target + (current - target) * smoothness;
    if (std::fabs(current - target) < kSnap) current = target;
    return true;
}

bool modifier_ok(const std::optional<KeyCode>& modifier, const Keys* keys) {
    return !modifier || (keys != nullptr && keys->pressed(*modifier));
}

// The controller's own mouse: orbit and pan while their modifier (when set)
// is held, wheel zoom scaled by the zoom sensitivity.
struct OwnInput {
    std::optional<Vec2> last_cursor;
    velor_app::MessageCursor<MouseWheel> wheel;
};

void own_mouse_input(velor_app::World& world, OwnInput& state) {
    const Window* window = primary_window(world);
    const MouseButtons* buttons = world.resource<MouseButtons>();
    const Keys* keys = world.resource<Keys>();
    float scroll = 0.0f;
    if (const auto* wheel = world.resource<velor_app::Messages<MouseWheel>>()) {
        // Read before the early return, so wheel messages that arrive while the cursor is outside
        // are used up and do not zoom later.
        state.wheel.read(*wheel, [&](const MouseWheel& m) { scroll += m.y; });
    }
    const bool inside = window != nullptr && window->cursor_inside();
    const std::optional<Vec2> cursor = inside ? window->cursor_logical() : std::nullopt;
    // Stores the new position even when it is empty, so the first frame after the cursor returns
    // has no previous point and gives no jump.
    const std::optional<Vec2> last = std::exchange(state.last_cursor, cursor);
    if (!inside) return;
    const float dx = cursor && last ? cursor->x - last->x : 0.0f;
    const float dy = cursor && last ? cursor->y - last->y : 0.0f;
    float w = float(window->physical_width) / window->effective_scale();
    float h = float(window->physical_height) / window->effective_scale();
    std::vector<velor_app::Entity> driven = world.with<PanOrbitCamera>();
    // In manual mode only the named camera is driven, or none if it is gone, and drags are
    // measured against its viewport when that has a positive size.
    if (const ActiveCameraData* active = world.resource<ActiveCameraData>(); active != nullptr && active->manual) {
        driven.clear();
        if (active->entity && world.alive(*active->entity) && world.has<PanOrbitCamera>(*active->entity)) {
            driven.push_back(*active->entity);
        }
        if (active->viewport_size && active->viewport_size->x > 0.0f && active->viewport_size->y > 0.0f) {
            w = active->viewport_size->x;
            h = active->viewport_size->y;
        }
    }
    for (const velor_app::Entity entity : driven) {
        PanOrbitCamera& c = *world.get_mut<PanOrbitCamera>(entity);
        if (!c.enabled) continue;
        if (std::isfinite(scroll) && scroll != 0.0f && c.zoom_sensitivity != 0.0f) {
            // One wheel unit at sensitivity 1 takes radius 5 to 4; five units give a factor of 0,
            // which the floor turns into 0.05.
            c.target_radius =
                std::max(kMinRadius, c.target_radius * (1.0f - kZoomPerWheelUnit * scroll * c.zoom_sensitivity));
        }
        if (buttons == nullptr || (dx == 0.0f && dy == 0.0f)) continue;
        if (buttons->pressed(MouseButton::Left) && modifier_ok(c.modifier_orbit, keys)) {
            // At sensitivity 1 a drag across the full width is one whole turn, and one across the
            // full height is half a turn.
            c.target_yaw -= dx * c.orbit_sensitivity / w * std::numbers::pi_v<float> * 2.0f;
            c.target_pitch += dy * c.orbit_sensitivity / h * std::numbers::pi_v<float>;
        } else if (buttons->pressed(MouseButton::Right) && modifier_ok(c.modifier_pan, keys)) {
            // Scaling by the distance ties the pan to what is in view: with r 4, width 800 and dx
            // 200 the focus shifts by 1 to the camera's left.
            const float r = c.radius.value_or(c.target_radius);
            const Quat rotation = Quat::from_axis_angle(c.axis[1], c.target_yaw) *
                                  Quat::from_axis_angle(c.axis[0], -c.target_pitch);
            c.target_focus += rotate(rotation, Vec3{{-dx / w * r * c.pan_sensitivity, dy / h * r * c.pan_sensitivity,
                                                     0.0f}});
        }
    }
}

}  // namespace

void apply_orbit_transform(const Vec3& focus, const std::array<Vec3, 3>& axis, Transform& transform,
                           Projection& projection, float yaw, float pitch, float radius) {
    // An orthographic view does not change size with distance, so the radius becomes the scale and
    // the camera stands midway between the clip planes: near 0 and far 1000 give 500.
    if (auto* ortho = std::get_if<OrthographicProjection>(&projection)) {
        ortho->scale = radius;
        radius = (ortho->near + ortho->far) / 2.0f;
    }
    const Quat rotation = Quat::from_axis_angle(axis[1], yaw) * Quat::from_axis_angle(axis[0], -pitch);
    transform.rotation = rotation;
    transform.translation = focus + rotate(rotation, Vec3{{0.0f, 0.0f, radius}});
    transform.scale = Vec3{{1.0f, 1.0f, 1.0f}};
}

void update_pan_orbit_cameras(velor_app::SystemContext& context) {
    velor_app::World& world = context.world;
    for (const velor_app::Entity entity : world.with<PanOrbitCamera, Transform, Projection>()) {
        PanOrbitCamera& c = *world.get_mut<PanOrbitCamera>(entity);
        if (!c.allow_upside_down) {
            const float half = std::numbers::pi_v<float> / 2.0f;
            c.target_pitch = std::clamp(c.target_pitch, -half, half);
        }
        // A fresh controller starts at its targets and places the camera there at once.
        bool moved = !c.yaw || !c.pitch || !c.radius;
        // Filling a value from its target leaves ease nothing to report, which is why moved is
        // decided first.
        if (!c.yaw) c.yaw = c.target_yaw;
        if (!c.pitch) c.pitch = c.target_pitch;
        if (!c.radius) c.radius = c.target_radius;
        // The |= operator evaluates both sides, so each value is eased even once moved is true.
        moved |= ease(*c.yaw, c.target_yaw, c.smoothness);
        moved |= ease(*c.pitch, c.target_pitch, c.smoothness);
        moved |= ease(*c.radius, c.target_radius, c.smoothness);
        for (size_t i = 0; i < 3; ++i) moved |= ease(c.focus[i], c.target_focus[i], c.smoothness);
        // Set before the skip below, so it is current for resting cameras too; a pitch of 2
        // radians has a negative cosine and counts as upside down.
        c.is_upside_down = std::cos(*c.pitch) < 0.0f;
        // A camera at rest is not written, so a Transform set elsewhere stays until a target
        // changes or force_update asks for one placement.
        if (!moved && !c.force_update) continue;
        apply_orbit_transform(c.focus, c.axis, *world.get_mut<Transform>(entity), *world.get_mut<Projection>(entity),
                              *c.yaw, *c.pitch, *c.radius);
        c.force_update = false;
    }
}

void PanOrbitCameraPlugin::build(velor_app::App& app) {
    app.add_message<MouseWheel>();
    app.world().init_resource<ActiveCameraData>();
    order_post_update_sets(app);
    auto own = std::make_shared<OwnInput>();
    app.add_system(velor_app::schedules::kPostUpdate, kPanOrbitCameraSystemSet, "pan_orbit_camera::own_input",
                   [own](velor_app::SystemContext& context) { own_mouse_input(context.world, *own); });
    app.add_system(velor_app::schedules::kPostUpdate, kPanOrbitCameraSystemSet, "pan_orbit_camera::update",
                   update_pan_orbit_cameras);
}

}  // namespace render_toolkit::driver
