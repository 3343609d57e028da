/*
 * Lets the user pull a body with Control and the left mouse button while the editor is playing.
 * One kUpdate system runs three steps in order: the first picks a body and records the anchor and
 * camera pose in DesktopDragState, the second turns the cursor into a DragTargetEvent, and the
 * third stores the target in PhysDragger, hands it to the simulator's PickDrager and draws it.
 * Because of that order a target is read in the run that wrote it, and a release clears the drag
 * before a new target can be made.
 */
#include "dazoduda/physdrag.hpp"

#include "dazoduda/visual/camera/viewport.hpp"

#include <cmath>

#include "korvane_editor/editor.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/plugins/pickdrag.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace dazoduda::physdrag {

using velorin::plugins::pickdrag::PickDrager;
using velorin::simulator::Velorin;

namespace {

// The pointers borrow the world's own records, so a view is for use within one system call and
// must not be kept.
struct SystemCameraView {
    velor_app::Entity entity;
    const render_toolkit::Transform* transform;
    const render_toolkit::Projection* projection;
    const render_toolkit::Camera* camera;
};

// The unique system camera with its camera records, or none.
std::optional<SystemCameraView> system_camera(const velor_app::World& world) {
    const std::vector<velor_app::Entity> cameras =
        world.with<render_toolkit::render_utils::SystemCamera, render_toolkit::Camera, render_toolkit::Transform,
                   render_toolkit::Projection>();
    if (cameras.size() != 1) return std::nullopt;
    const velor_app::Entity e = cameras.front();
    return SystemCameraView{e, world.get<render_toolkit::Transform>(e), world.get<render_toolkit::Projection>(e),
                            world.get<render_toolkit::Camera>(e)};
}

// The logical cursor of the one primary window while it is inside it, in
// the camera's own image: less the origin of the viewport it draws into.
std::optional<render_toolkit::Vec2> cursor_inside(const velor_app::World& world, velor_app::Entity camera) {
    const render_toolkit::Window* window = render_toolkit::primary_window(world);
    if (window == nullptr || !window->cursor_inside()) return std::nullopt;
    std::optional<render_toolkit::Vec2> cursor = window->cursor_logical();
    const auto* output = world.get<visual::camera::viewport::WindowCameraOutput>(camera);
    if (cursor && output != nullptr && output->viewport) {
        // The viewport origin is in physical pixels and the cursor in logical ones, hence the
        // division: at scale 2 an origin of 400 takes 200 off a cursor at 500, leaving 300.
        const float scale = window->effective_scale();
        cursor->x -= float(output->viewport->x) / scale;
        cursor->y -= float(output->viewport->y) / scale;
    }
    return cursor;
}

void end_drag(velor_app::World& world, DesktopDragState& state) {
    state.dragging = false;
    // Without this reset phys_drag_system would write the old target back into PickDrager. It
    // comes before the simulator checks, so the target is dropped even when there is no instance.
    if (PhysDragger* dragger = world.resource_mut<PhysDragger>()) dragger->target.reset();
    Velorin* sim = world.resource_mut<Velorin>();
    if (sim == nullptr || sim->instances().empty()) return;
    if (auto* drag = sim->instances_mut()[0].data.try_get_mut<PickDrager>()) {
        drag->end_drag();
        drag->target = Vec3::zero();
    }
}

// No editor counts as playing, so dragging also works in a program without one. A pause is not
// looked at here.
bool editor_playing(const velor_app::World& world) {
    const korvane_editor::Editor* editor = world.resource<korvane_editor::Editor>();
    return editor == nullptr || editor->play_state == korvane_editor::PlayState::Playing;
}

}  // namespace

// Meets the ray with the plane through anchor that is perpendicular to the camera's view axis, so
// the target keeps the picked depth. With an unrotated camera, origin (0, 0, 5), anchor (1, 0, 0)
// and direction (0.6, 0, -0.8), nd is -0.8, t is -5 / -0.8 = 6.25 and the target is (3.75, 0, 0).
std::optional<Vec3> drag_plane_target(const render_toolkit::Transform& camera_transform, const Vec3& anchor,
                                      const Vec3& origin, const Vec3& direction) {
    const Vec3 n = render_toolkit::normalized(render_toolkit::rotate(camera_transform.rotation, Vec3{{0, 0, 1}}));
    const float nd = korvane_math::dot(n, direction);
    // Rejects a ray almost parallel to the plane, where t would grow without bound. The negated
    // form also catches NaN, as does the test on t below, which drops a plane behind the origin.
    if (!(std::fabs(nd) >= 1e-6f)) return std::nullopt;
    const float t = korvane_math::dot(n, anchor - origin) / nd;
    if (!(t >= 0.0f)) return std::nullopt;
    return origin + t * direction;
}

void desktop_drag_input_system(velor_app::World& world) {
    DesktopDragState* state = world.resource_mut<DesktopDragState>();
    const render_toolkit::Keys* keys = world.resource<render_toolkit::Keys>();
    const render_toolkit::MouseButtons* buttons = world.resource<render_toolkit::MouseButtons>();
    if (state == nullptr || keys == nullptr || buttons == nullptr) return;
    const bool control = render_toolkit::control_held(*keys);
    using render_toolkit::MouseButton;
    const std::optional<SystemCameraView> camera = system_camera(world);
    const std::optional<render_toolkit::Vec2> cursor = camera ? cursor_inside(world, camera->entity) : std::nullopt;
    // A drag starts only on the press itself with Control held; pressing Control later, with the
    // button already down, starts none.
    if (control && buttons->just_pressed(MouseButton::Left) && cursor && camera) {
        const auto ray = render_toolkit::picking::camera_ray(*camera->transform, *camera->projection, *camera->camera, *cursor);
        Velorin* sim = world.resource_mut<Velorin>();
        const PhysDragger* dragger = world.resource<PhysDragger>();
        if (ray && sim != nullptr && sim->model() != nullptr && !sim->instances().empty() && dragger != nullptr) {
            const velorin_raycast::RaycastInfo pick{ray->origin, render_toolkit::normalized(ray->direction),
                                                    dragger->pick_distance};
            if (auto hit = PickDrager::pick(*sim->model(), sim->instances_mut()[0].data, pick)) {
                state->dragging = true;
                state->anchor = *hit;
                // The camera pose is frozen at the pick, so the drag plane stays put if the camera
                // moves during the drag.
                state->camera_transform = *camera->transform;
            }
        }
    }
    // Releasing Control or the button ends the drag. Leaving the window does not: no new target is
    // sent and the last one stays in force.
    if (state->dragging && (!control || !buttons->pressed(MouseButton::Left))) end_drag(world, *state);
}

void desktop_drag_update_system(velor_app::World& world) {
    const DesktopDragState* state = world.resource<DesktopDragState>();
    if (state == nullptr || !state->dragging) return;
    const std::optional<SystemCameraView> camera = system_camera(world);
    const std::optional<render_toolkit::Vec2> cursor = camera ? cursor_inside(world, camera->entity) : std::nullopt;
    if (!cursor || !camera) return;
    const auto ray = render_toolkit::picking::camera_ray(state->camera_transform, *camera->projection, *camera->camera, *cursor);
    if (!ray) return;
    const auto target = drag_plane_target(state->camera_transform, state->anchor, ray->origin,
                                          render_toolkit::normalized(ray->direction));
    if (!target) return;
    if (auto* messages = world.resource_mut<velor_app::Messages<DragTargetEvent>>()) messages->write(DragTargetEvent{*target});
}

void phys_drag_system(velor_app::World& world, velor_app::MessageCursor<DragTargetEvent>& targets) {
    Velorin* sim = world.resource_mut<Velorin>();
    PhysDragger* dragger = world.resource_mut<PhysDragger>();
    if (sim == nullptr || sim->instances().empty() || dragger == nullptr) return;
    if (const auto* messages = world.resource<velor_app::Messages<DragTargetEvent>>()) {
        // An event overwrites the target before it, so the last one read wins; with no new event
        // the former target remains.
        targets.read(*messages, [&](const DragTargetEvent& e) { dragger->target = e.target; });
    }
    if (!dragger->target) return;
    auto& data = sim->instances_mut()[0].data;
    PickDrager* drag = data.try_get_mut<PickDrager>();
    if (drag == nullptr) return;
    drag->target = *dragger->target;
    if (!dragger->show_gizmo || drag->state != PickDrager::State::Dragging) return;
    const auto* transforms = data.try_get<velorin_core::data::kinematics::GlobalTransforms>();
    if (transforms == nullptr) velor_utils::fatal("Data not found: velorin_core::data::kinematics::GlobalTransforms");
    // The anchor is kept in the frame of its link, so it goes through the link's present pose to
    // give the world point where the line starts.
    const Vec3 a = transforms->transforms[drag->link].transform_point(drag->anchor);
    render_toolkit::Gizmos& gizmos = world.init_resource<render_toolkit::Gizmos>();
    gizmos.sphere({a, korvane_math::Quat::identity(), 0.02f, {0.0f, 1.0f, 0.0f, 1.0f}, 32});
    gizmos.line({a, *dragger->target, {1.0f, 0.0f, 0.0f, 1.0f}});
    gizmos.sphere({*dragger->target, korvane_math::Quat::identity(), 0.015f, {1.0f, 0.0f, 0.0f, 1.0f}, 32});
}

void PhysDragPlugin::build(velor_app::App& app) {
    app.world().insert_resource(PhysDragger{});
    app.world().init_resource<DesktopDragState>();
    app.add_message<DragTargetEvent>();
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::physdrag::drag",
                   [targets = velor_app::MessageCursor<DragTargetEvent>{}](velor_app::SystemContext& c) mutable {
                       if (!editor_playing(c.world)) return;
                       desktop_drag_input_system(c.world);
                       desktop_drag_update_system(c.world);
                       phys_drag_system(c.world, targets);
                   });
}

}  // namespace dazoduda::physdrag
