/*
 * Turns mouse drags into orbiting and panning of the camera that the input gate selects. A left or
 * right press stores the cursor position and button in CameraMouseState, camera_controls then
 * works on the movement since the last stored position, and releasing that button clears the
 * state. Left drags go to orbit and right drags to pan. These systems share one set and depend on
 * being added in the order clear, init, controls. Separately, a new controller marks
 * NavigateSettings dirty, which makes set_camera_options copy the speeds to the controller.
 */
#include "render_toolkit/driver/pan_orbit.hpp"

#include <cmath>
#include <numbers>

#include "render_toolkit/driver/pan_orbit_panel.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::driver {

using velor_app::Entity;
using velor_app::SystemContext;
using velor_app::World;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

std::vector<Entity> steerable_cameras(const World& world) {
    return world.with<Camera, PanOrbitCamera, Transform, Projection>();
}

const Window& required_window(const World& world) {
    const Window* window = primary_window(world);
    if (window == nullptr) velor_utils::fatal(kOnlyOneWindow);
    return *window;
}

// The gate's camera when it is active and its controller enabled.
std::optional<Entity> input_camera(const World& world, const CameraInputGate& gate) {
    // False selects the view that owns the input in editor mode, so a drag is not handed to
    // whichever view is merely hovered.
    const std::optional<Entity> camera = gate.get_input_camera(false, steerable_cameras(world));
    if (!camera || !world.get<Camera>(*camera)->is_active || !world.get<PanOrbitCamera>(*camera)->enabled) {
        return std::nullopt;
    }
    return camera;
}

// Opposite keys cancel out, so D with A gives 0 on x. W gives a negative z, the direction the
// camera looks along in its own space.
Vec3 key_step(const Keys& keys, float speed) {
    auto axis = [&](KeyCode plus, KeyCode minus) {
        return (keys.pressed(plus) ? speed : 0.0f) - (keys.pressed(minus) ? speed : 0.0f);
    };
    return Vec3{{axis(KeyCode::D, KeyCode::A), axis(KeyCode::E, KeyCode::Q), axis(KeyCode::S, KeyCode::W)}};
}

bool movement_key_held(const Keys& keys) {
    for (KeyCode k : {KeyCode::W, KeyCode::S, KeyCode::A, KeyCode::D, KeyCode::E, KeyCode::Q}) {
        if (keys.pressed(k)) return true;
    }
    return false;
}

}  // namespace

// In orbit mode only the target angles change and the transform is left alone. In fly mode the
// current angles, the targets, the rotation and the focus are all written at once.
void orbit(const Window& window, PanOrbitCamera& c, Transform& transform, bool fly, float dx, float dy) {
    const float s = window.effective_scale();
    const float w = float(window.physical_width) / s;
    const float h = float(window.physical_height) / s;
    // A drag across the full logical width is a whole turn, and one across the full height is half
    // a turn. At sensitivity 1 and a width of 800, a dx of 200 gives pi / 2.
    float yaw_delta = dx * c.orbit_sensitivity / w * kPi * 2.0f;
    if (c.is_upside_down) yaw_delta = -yaw_delta;
    const float pitch_delta = dy * c.orbit_sensitivity / h * kPi;
    if (!fly) {
        c.target_yaw -= yaw_delta;
        c.target_pitch += pitch_delta;
    } else {
        const float yaw = yaw_delta + c.yaw.value_or(0.0f);
        const float pitch = pitch_delta + c.pitch.value_or(0.0f);
        // Current and target values are set together so that no difference is left between them.
        c.yaw = c.target_yaw = yaw;
        c.pitch = c.target_pitch = pitch;
        // Yaw multiplies from the left, about the fixed up axis, and pitch from the right, about
        // the camera's own side axis; swapping them would build up roll. Normalizing keeps
        // rounding errors from piling up over many small turns.
        transform.rotation = normalized(Quat::from_axis_angle(c.axis[1], yaw_delta) * transform.rotation *
                                        Quat::from_axis_angle(c.axis[0], -pitch_delta));
        const float r = c.radius.value_or(1.0f);
        // The camera stays where it is and the focus swings around it, r units ahead along the
        // local negative z axis. An unset radius counts as 1.
        c.focus = c.target_focus = transform.translation - rotate(transform.rotation, Vec3{{0.0f, 0.0f, r}});
    }
    c.force_update = true;
}

// A held movement key takes precedence and the mouse distance is then ignored. Either way the step
// goes into target_focus, while the transform is only read. The result is false, with nothing
// changed, when the mouse path finds no camera target.
bool pan(PanOrbitCamera& c, Transform& transform, const Projection& projection, const Camera& camera,
         const Keys& keys, const NavigateSettings& settings, bool keyboard_blocked, Gizmos* gizmos, float dx,
         float dy) {
    Vec3 move = Vec3::zero();
    if (!keyboard_blocked && movement_key_held(keys)) {
        const float speed = shift_held(keys) ? settings.key_fast_move_speed : settings.key_move_speed;
        const Vec3 step = key_step(keys, speed);
        if (settings.navigation_mode == NavigationMode::Orbit) {
            // Orbit mode steps along the camera's own axes, so W follows the line of sight, up or
            // down included.
            move = rotate(transform.rotation, step);
        } else {
            // Fly mode keeps W, A, S and D level with the up axis, however steeply the camera
            // looks; only E and Q change the height.
            const Vec3 back = rotate(transform.rotation, Vec3{{0.0f, 0.0f, 1.0f}});
            const Vec3& up = c.axis[1];
            const Vec3 across = korvane_math::cross(up, back);
            // Looking along the up axis leaves no horizontal right: keep the last one.
            if (korvane_math::norm(across) > 1e-6f) c.fly_right = normalized(across);
            const Vec3 right = c.fly_right.value_or(c.axis[0]);
            // With x to the right and y up, this product is +z, which points behind the camera.
            // The negative z step that W produces therefore moves ahead.
            const Vec3 forward = normalized(korvane_math::cross(right, up));
            move = step[0] * right + step[1] * up + step[2] * forward;
        }
    } else {
        if (!camera.target) return false;
        const Vec2 size = camera.target->logical_viewport_size();
        Vec2 k;
        float m = 1.0f;
        if (const auto* p = std::get_if<PerspectiveProjection>(&projection)) {
            // Pixels times fov over viewport size give an angle, and the radius turns it into a
            // distance at the focus. With fov 0.8, height 400, radius 5 and sensitivity 1, a dy of
            // 10 moves 10 * 0.002 * 5 = 0.1 units.
            k = {p->fov * p->aspect_ratio / size.x, p->fov / size.y};
            m = c.radius.value_or(1.0f);
        } else {
            const auto& o = std::get<OrthographicProjection>(projection);
            // The area is already a size in world units, so m stays 1 and the radius plays no
            // part.
            k = {o.area_width / size.x, o.area_height / size.y};
        }
        // The focus moves against the drag, which makes the scene follow the cursor. Screen y
        // grows downwards, hence the opposite sign on y.
        const Vec3 local{{-dx * c.pan_sensitivity * k.x * m, dy * c.pan_sensitivity * k.y * m, 0.0f}};
        move = rotate(transform.rotation, local);
    }
    c.target_focus += move;
    c.force_update = true;
    if (gizmos != nullptr) gizmos->sphere({c.focus, Quat::identity(), 0.1f, {1.0f, 0.0f, 0.0f, 1.0f}, 32});
    return true;
}

void set_camera_options(SystemContext& context) {
    World& world = context.world;
    const std::vector<Entity> controllers = world.with<PanOrbitCamera>();
    // Returning here leaves dirty set, so the system runs again in later updates until there is
    // exactly one controller.
    if (controllers.size() != 1) return;
    NavigateSettings& settings = *world.resource_mut<NavigateSettings>();
    PanOrbitCamera& c = *world.get_mut<PanOrbitCamera>(controllers.front());
    c.orbit_sensitivity = settings.orbit_speed;
    c.pan_sensitivity = settings.pan_speed;
    settings.dirty = false;
    // The block sets the very option it tests, so it is skipped on later runs and modifiers that
    // are already set are kept.
    if (!c.modifier_orbit) {
        c.modifier_orbit = KeyCode::F12;
        c.modifier_pan = KeyCode::F12;
        c.allow_upside_down = true;
    }
}

void clear_camera_mouse_state(SystemContext& context) {
    const MouseButtons* buttons = context.world.resource<MouseButtons>();
    CameraMouseState& state = *context.world.resource_mut<CameraMouseState>();
    // Only the button that began the drag ends it; releasing the right one during a left drag
    // changes nothing.
    if (buttons && state.drag_button && buttons->just_released(*state.drag_button)) state = {};
}

void init_cursor_pos(SystemContext& context) {
    World& world = context.world;
    const CameraMouseState* current = world.resource<CameraMouseState>();
    // While a position is stored, a second button can't take over the drag.
    if (current == nullptr || current->last_cursor_pos) return;
    const CameraInputGate gate(world);
    if (!gate.allows_pointer(false)) return;
    if (!input_camera(world, gate)) return;
    const Keys* keys = world.resource<Keys>();
    if (keys && control_held(*keys)) return;
    const MouseButtons* buttons = world.resource<MouseButtons>();
    if (buttons == nullptr) return;
    std::optional<MouseButton> button;
    // Left wins when both buttons go down in the same frame. Asking for pressed as well rejects a
    // click that was already released within the frame, since the clearing system has had its turn
    // by now.
    for (MouseButton b : {MouseButton::Left, MouseButton::Right}) {
        if (buttons->just_pressed(b) && buttons->pressed(b)) {
            button = b;
            break;
        }
    }
    if (!button) return;
    const Window& window = required_window(world);
    CameraMouseState& state = *world.resource_mut<CameraMouseState>();
    const std::optional<Vec2> cursor = window.cursor_logical();
    // A NaN or infinite start would spoil the first difference computed from it.
    if (cursor && std::isfinite(cursor->x) && std::isfinite(cursor->y)) {
        state = {cursor, button};
    } else {
        state = {};
    }
}

void camera_controls(SystemContext& context) {
    World& world = context.world;
    const CameraInputGate gate(world);
    const bool keyboard_ok = gate.allows_keyboard();
    const std::optional<Entity> camera = input_camera(world, gate);
    if (!camera) return;
    const Window& window = required_window(world);
    CameraMouseState& state = *world.resource_mut<CameraMouseState>();
    // The run condition given in build already demands a stored position, so this stops only a
    // call that bypasses it.
    if (!state.last_cursor_pos) velor_utils::fatal(kCursorGuaranteed);
    if (!window.cursor_inside()) {
        state = {};  // leaving the window ends the drag
        return;
    }
    const Vec2 p = *window.cursor_logical();
    // The new position is stored before the button test, so each movement is counted once. In the
    // frame that starts a drag both positions are normally equal and the difference is 0.
    const Vec2 previous = *std::exchange(state.last_cursor_pos, p);
    const MouseButtons* buttons = world.resource<MouseButtons>();
    if (!state.drag_button || buttons == nullptr || !buttons->pressed(*state.drag_button)) return;
    const float dx = p.x - previous.x, dy = p.y - previous.y;
    PanOrbitCamera& c = *world.get_mut<PanOrbitCamera>(*camera);
    Transform& transform = *world.get_mut<Transform>(*camera);
    const NavigateSettings& settings = world.init_resource<NavigateSettings>();
    // The movement keys are read inside pan, so this system applies them only while the right
    // button is held.
    if (*state.drag_button == MouseButton::Right) {
        // An empty key set stands in for a missing Keys resource, which sends pan down its mouse
        // path.
        static const Keys kNoKeys;
        const Keys* keys = world.resource<Keys>();
        pan(c, transform, *world.get<Projection>(*camera), *world.get<Camera>(*camera), keys ? *keys : kNoKeys,
            settings, !keyboard_ok, world.resource_mut<Gizmos>(), dx, dy);
    } else if (*state.drag_button == MouseButton::Left) {
        orbit(window, c, transform, settings.navigation_mode == NavigationMode::Fly, dx, dy);
    }
}

void mark_new_controllers(SystemContext& context) {
    for (const Entity entity : context.world.with<PanOrbitCamera>()) {
        const velor_app::ChangeTicks* ticks = context.world.component_ticks<PanOrbitCamera>(entity);
        // One new controller is enough to ask for the copy. Running in pre-update lets
        // set_camera_options see the flag in the same frame's update.
        if (context.is_new(ticks->added)) {
            context.world.resource_mut<NavigateSettings>()->dirty = true;
            return;
        }
    }
}

void PanOrbitCameraWrapperPlugin::build(velor_app::App& app) {
    if (!app.has_plugin(kPanOrbitCameraPluginName)) app.add_plugin(std::make_unique<PanOrbitCameraPlugin>());
    World& world = app.world();
    // The conditions and systems below dereference several of these resources without a null
    // check, so they must exist before the first run.
    world.init_resource<CameraMouseState>();
    world.init_resource<CameraPanel>();
    world.init_resource<NavigateSettings>();
    world.init_resource<SceneCameraSettings>();
    world.init_resource<Gizmos>();
    order_post_update_sets(app);
    namespace s = velor_app::schedules;
    app.add_system(s::kPreUpdate, velor_app::kDefaultSet, "pan_orbit::mark_new_controllers", mark_new_controllers);
    app.add_system(s::kUpdate, velor_app::kDefaultSet, "pan_orbit::set_camera_options", set_camera_options,
                   [](const World& w) { return w.resource<NavigateSettings>()->dirty; });
    // Makes a run condition that holds only in frames where the left or right button goes down, or
    // up for false, so the drag systems are skipped otherwise.
    auto button_edge = [](bool pressed) {
        return [pressed](const World& w) {
            const MouseButtons* b = w.resource<MouseButtons>();
            if (b == nullptr) return false;
            return pressed ? b->just_pressed(MouseButton::Left) || b->just_pressed(MouseButton::Right)
                           : b->just_released(MouseButton::Left) || b->just_released(MouseButton::Right);
        };
    };
    // Added first in the set, so a release and a new press in one frame start a fresh drag.
    app.add_system(s::kPostUpdate, kCameraInputSystemSet, "pan_orbit::clear_camera_mouse_state",
                   clear_camera_mouse_state, button_edge(false));
    app.add_system(s::kPostUpdate, kCameraInputSystemSet, "pan_orbit::init_cursor_pos", init_cursor_pos,
                   button_edge(true));
    // This condition keeps camera_controls from reaching its fatal check when no drag position is
    // stored.
    app.add_system(s::kPostUpdate, kCameraInputSystemSet, "pan_orbit::camera_controls", camera_controls,
                   [](const World& w) { return w.resource<CameraMouseState>()->last_cursor_pos.has_value(); });
    app.add_system(ui::kUiPassSchedule, velor_app::kDefaultSet, "pan_orbit::pop_setting_panel", pop_setting_panel,
                   [](const World& w) { return w.resource<CameraPanel>()->open; });
}

}  // namespace render_toolkit::driver
