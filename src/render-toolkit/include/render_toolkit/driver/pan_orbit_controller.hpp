#pragma once
// The pan-orbit camera controller: a component with current and target
// focus, yaw, pitch and radius, eased toward the targets in its own
// post-update set, which rewrites the camera's transform whenever a target
// moved or an update was forced. Its own mouse handling (orbit, pan, wheel
// zoom) is deliberately small; the toolkit's driver steers it through the
// targets.

#include <array>
#include <optional>
#include <string_view>

#include "render_toolkit/camera.hpp"
#include "velor_app/app.hpp"

namespace render_toolkit::driver {

inline constexpr std::string_view kPanOrbitCameraSystemSet = "PanOrbitCameraSystemSet";
inline constexpr std::string_view kPanOrbitCameraPluginName = "PanOrbitCameraPlugin";

struct PanOrbitCamera {
    Vec3 focus = Vec3::zero();
    Vec3 target_focus = Vec3::zero();
    std::optional<float> yaw, pitch, radius;
    float target_yaw = 0.0f;
    float target_pitch = 0.0f;
    float target_radius = 5.0f;
    float orbit_sensitivity = 1.0f;
    float pan_sensitivity = 1.0f;
    float zoom_sensitivity = 1.0f;
    // Fraction of the remaining way left after one frame (0: snap).
    float smoothness = 0.6f;
    std::optional<KeyCode> modifier_orbit;
    std::optional<KeyCode> modifier_pan;
    bool is_upside_down = false;
    bool allow_upside_down = false;
    bool enabled = true;
    bool force_update = false;
    // Axis 0: pitch axis; axis 1: yaw axis (up); axis 2: completes them.
    std::array<Vec3, 3> axis{Vec3::unit(0), Vec3::unit(1), Vec3::unit(2)};
    // The key-flight right vector of the last frame it was defined, kept for
    // a view along the up axis (none yet: axis 0).
    std::optional<Vec3> fly_right;
};

// A resource: which camera the controller's own mouse input drives. Unless
// `manual`, every enabled camera with the component (a plain window has
// one); with `manual` only `entity` (none: no camera), its orbit and pan
// measured against `viewport_size` when known, else the window's.
struct ActiveCameraData {
    std::optional<velor_app::Entity> entity;
    std::optional<Vec2> viewport_size;  // logical pixels
    std::optional<Vec2> window_size;    // logical pixels
    bool manual = false;
};

// Places the camera as the controller does: rotation Q(axis 1, yaw) ·
// Q(axis 0, −pitch), translation focus + rotation · (0, 0, radius), unit
// scale. An orthographic projection takes the radius as its scale and the
// camera sits midway through its depth range.
void apply_orbit_transform(const Vec3& focus, const std::array<Vec3, 3>& axis, Transform& transform,
                           Projection& projection, float yaw, float pitch, float radius);

// One frame of the controller for every entity with PanOrbitCamera,
// Transform and Projection (the body of its set).
void update_pan_orbit_cameras(velor_app::SystemContext& context);

class PanOrbitCameraPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return kPanOrbitCameraPluginName; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::driver
