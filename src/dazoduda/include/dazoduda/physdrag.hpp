#pragma once
// Body dragging while the simulation plays: Control and a left press over a
// body picks it through the system camera's cursor ray; the cursor then moves
// a target on the plane through the picked point parallel to the screen at
// the pick, and the simulator's pick-drag rows pull the body towards it.
// Only the first scene instance is dragged.

#include <optional>

#include "korvane_math/vec.hpp"
#include "render_toolkit/camera.hpp"
#include "velor_app/app.hpp"
#include "velor_app/ecs/messages.hpp"

namespace dazoduda::physdrag {

using korvane_math::Vec3;

struct PhysDragger {
    std::optional<Vec3> target;  // the latest target, in the world
    float pick_distance = 100.0f;
    bool show_gizmo = true;
};

struct DesktopDragState {
    render_toolkit::Transform camera_transform;  // the system camera's at the pick
    Vec3 anchor = Vec3::zero();
    bool dragging = false;
};

struct DragTargetEvent {
    Vec3 target;
};

// Where the ray meets the plane through `anchor` whose normal is the saved
// camera's local z axis; none for a ray parallel to it or a plane behind.
std::optional<Vec3> drag_plane_target(const render_toolkit::Transform& camera_transform, const Vec3& anchor,
                                      const Vec3& origin, const Vec3& direction);

// The three steps of a frame, in order. The drag ends as soon as the left
// button or Control is up, wherever the cursor is: a release outside the
// window must not leave the body pulled.
void desktop_drag_input_system(velor_app::World& world);
void desktop_drag_update_system(velor_app::World& world);
// `targets` is the plug-in's own reader: message ids start again in every
// application, so a reader shared across applications would skip them.
void phys_drag_system(velor_app::World& world, velor_app::MessageCursor<DragTargetEvent>& targets);

class PhysDragPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::physdrag::PhysDragPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::physdrag
