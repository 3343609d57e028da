/*
 * Adds two aids to the pan-orbit controller: Ctrl with the wheel changes the perspective field of
 * view, and F frames the selected entities. Both act on the camera that the input gate picks and
 * run in the camera input set. The wheel aid also sets the controller's zoom sensitivity to 0, and
 * a second system restores it in the set ordered after pan-orbit. PanOrbitZoomSensitivityBackup
 * carries the saved value between the two.
 */
#include "render_toolkit/driver/camera_aids.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "render_toolkit/scene_selection.hpp"
#include "velor_app/ecs/messages.hpp"

namespace render_toolkit::driver {

using velor_app::Entity;
using velor_app::SystemContext;
using velor_app::World;

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;

// The gate returns an entity from the list passed in, which is why the components can be
// dereferenced here and in the callers without a null check.
std::optional<Entity> aided_camera(const World& world, const CameraInputGate& gate, bool hovered) {
    const std::optional<Entity> camera =
        gate.get_input_camera(hovered, world.with<Camera, PanOrbitCamera, Projection>());
    if (!camera || !world.get<Camera>(*camera)->is_active || !world.get<PanOrbitCamera>(*camera)->enabled) {
        return std::nullopt;
    }
    return camera;
}

}  // namespace

// Writes only the targets, and only on the first controller found; the current focus and radius
// stay as they are.
void CameraAutoFocus::apply(World& world) const {
    const std::vector<Entity> controllers = world.with<PanOrbitCamera>();
    if (controllers.empty()) return;
    PanOrbitCamera& c = *world.get_mut<PanOrbitCamera>(controllers.front());
    c.target_focus = focus;
    c.target_radius = radius;
}

void mouse_wheel_fov_control(SystemContext& context, velor_app::MessageCursor<MouseWheel>& cursor) {
    World& world = context.world;
    // The messages are read before any early return, so scrolling done while no camera qualifies
    // is used up and can't change the view later.
    float scroll = 0.0f;
    if (const auto* wheel = world.resource<velor_app::Messages<MouseWheel>>()) {
        cursor.read(*wheel, [&](const MouseWheel& m) { scroll += m.y; });
    }
    const CameraInputGate gate(world);
    const std::optional<Entity> camera = aided_camera(world, gate, true);
    if (!camera) return;
    const bool pointer_ok = gate.allows_pointer(true);
    const Keys* keys = world.resource<Keys>();
    const bool ctrl = keys != nullptr && control_held(*keys);
    // A plain wheel turn with the pointer allowed is left to the controller's own zoom. With Ctrl
    // held, or with the pointer not allowed, that zoom is silenced below.
    if (!ctrl && pointer_ok) return;
    PanOrbitCamera& c = *world.get_mut<PanOrbitCamera>(*camera);
    PanOrbitZoomSensitivityBackup& backup = world.init_resource<PanOrbitZoomSensitivityBackup>();
    // Only the first save counts: saving again before the restore would record the 0 written on
    // the next line as the real sensitivity.
    if (!backup.saved) backup.saved = std::pair{*camera, c.zoom_sensitivity};
    c.zoom_sensitivity = 0.0f;
    auto* perspective = std::get_if<PerspectiveProjection>(world.get_mut<Projection>(*camera));
    // A NaN or infinite wheel amount moves nothing.
    if (!ctrl || !pointer_ok || scroll == 0.0f || !std::isfinite(scroll) || perspective == nullptr) return;
    const MouseWheelFovConfig& config = world.init_resource<MouseWheelFovConfig>();
    const SceneCameraSettings& settings = world.init_resource<SceneCameraSettings>();
    // Scrolling up narrows the view: from 45 degrees, a scroll of 3 at 2 degrees per unit gives
    // 39, which is then held within the range from the settings.
    const float degrees = std::clamp(perspective->fov * kDegreesPerRadian - scroll * config.degrees_per_unit,
                                     settings.fov_range.first, settings.fov_range.second);
    perspective->fov = degrees * kRadiansPerDegree;
}

void restore_pan_orbit_zoom_sensitivity(SystemContext& context) {
    World& world = context.world;
    PanOrbitZoomSensitivityBackup* backup = world.resource_mut<PanOrbitZoomSensitivityBackup>();
    if (backup == nullptr || !backup->saved) return;
    const auto [entity, sensitivity] = *backup->saved;
    if (PanOrbitCamera* c = world.get_mut<PanOrbitCamera>(entity)) {
        c->zoom_sensitivity = sensitivity;
        backup->saved.reset();
    }
}

void handle_auto_focus(SystemContext& context) {
    World& world = context.world;
    const CameraInputGate gate(world);
    if (!gate.allows_keyboard()) return;
    // Passing false asks for the view that owns the input, not the one under the pointer, as this
    // is a keyboard action.
    const std::optional<Entity> camera = aided_camera(world, gate, false);
    if (!camera) return;
    const Keys* keys = world.resource<Keys>();
    if (keys == nullptr || !keys->just_pressed(KeyCode::F)) return;
    std::vector<Vec3> positions;
    for (const Entity e : world.with<ScenePickSelection, Transform>()) {
        if (world.get<ScenePickSelection>(e)->is_selected) positions.push_back(world.get<Transform>(e)->translation);
    }
    if (positions.empty()) return;
    Vec3 centre = Vec3::zero();
    for (const Vec3& p : positions) centre += p;
    // Only translations count, not the size of the objects. Entities at x = 0 and x = 6 give
    // centre 3, d = 3 and a target radius of 6; a single entity gives d = 0, so the lower bound of
    // 1 applies.
    centre = (1.0f / float(positions.size())) * centre;
    float d = 0.0f;
    for (const Vec3& p : positions) d = std::max(d, korvane_math::norm(p - centre));
    PanOrbitCamera& c = *world.get_mut<PanOrbitCamera>(*camera);
    c.target_focus = centre;
    c.target_radius = std::max(2.0f * d, 1.0f);
}

void MouseWheelFovPlugin::build(velor_app::App& app) {
    app.add_message<MouseWheel>();
    app.world().init_resource<MouseWheelFovConfig>();
    app.world().init_resource<PanOrbitZoomSensitivityBackup>();
    app.world().init_resource<SceneCameraSettings>();
    order_post_update_sets(app);
    // The system's callable shares ownership of the cursor, so the read position carries over from
    // one run to the next.
    auto cursor = std::make_shared<velor_app::MessageCursor<MouseWheel>>();
    app.add_system(velor_app::schedules::kPostUpdate, kCameraInputSystemSet, "camera_aids::mouse_wheel_fov_control",
                   [cursor](SystemContext& context) { mouse_wheel_fov_control(context, *cursor); });
    app.add_system(velor_app::schedules::kPostUpdate, kAfterPanOrbitSet,
                   "camera_aids::restore_pan_orbit_zoom_sensitivity", restore_pan_orbit_zoom_sensitivity);
}

void AutoFocusPlugin::build(velor_app::App& app) {
    order_post_update_sets(app);
    app.add_system(velor_app::schedules::kPostUpdate, kCameraInputSystemSet, "camera_aids::handle_auto_focus",
                   handle_auto_focus);
}

}  // namespace render_toolkit::driver
