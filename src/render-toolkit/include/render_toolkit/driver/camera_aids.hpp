#pragma once
// Two aids around the pan-orbit controller: Ctrl with the wheel changes the
// field of view in place of the distance (the controller's zoom is muted for
// that frame and restored after it ran), and F puts the focus on the current
// selection.

#include <optional>
#include <string_view>
#include <utility>

#include "render_toolkit/driver/pan_orbit.hpp"
#include "velor_app/ecs/messages.hpp"

namespace render_toolkit::driver {

struct MouseWheelFovConfig {
    float degrees_per_unit = 2.0f;
};

struct PanOrbitZoomSensitivityBackup {
    std::optional<std::pair<velor_app::Entity, float>> saved;
};

// Queued by the viewer; addresses the first controller in the world.
struct CameraAutoFocus {
    Vec3 focus;
    float radius;
    void apply(velor_app::World& world) const;
};

// `cursor`: the system's own reader of the wheel messages.
void mouse_wheel_fov_control(velor_app::SystemContext& context, velor_app::MessageCursor<MouseWheel>& cursor);
void restore_pan_orbit_zoom_sensitivity(velor_app::SystemContext& context);
void handle_auto_focus(velor_app::SystemContext& context);

class MouseWheelFovPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "MouseWheelFovPlugin"; }
    void build(velor_app::App& app) override;
};

class AutoFocusPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "AutoFocusPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::driver
