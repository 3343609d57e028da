#pragma once
// The toolkit's mouse and keyboard handling on top of the pan-orbit
// controller: left drag orbits (or turns in place in fly mode), right drag
// pans, W/A/S/D/E/Q fly during a right drag, speeds come from
// NavigateSettings. The controller's own orbit and pan are moved behind F12.

#include <optional>
#include <string_view>
#include <utility>

#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/driver/pan_orbit_controller.hpp"
#include "render_toolkit/gizmos.hpp"

namespace render_toolkit::driver {

enum class NavigationMode { Orbit, Fly };

struct NavigateSettings {
    float orbit_speed = 1.0f;
    float pan_speed = 1.0f;
    float key_move_speed = 0.1f;
    float key_fast_move_speed = 0.2f;
    NavigationMode navigation_mode = NavigationMode::Orbit;
    bool dirty = true;
};

struct SceneCameraSettings {
    std::pair<float, float> fov_range{10.0f, 120.0f};  // degrees
};

struct CameraMouseState {
    std::optional<Vec2> last_cursor_pos;  // logical pixels; present exactly while dragging
    std::optional<MouseButton> drag_button;
};

struct CameraPanel {
    std::optional<Vec2> anchor;
    bool open = false;
};

inline constexpr std::string_view kOnlyOneWindow = "Only support one window now";
inline constexpr std::string_view kCursorGuaranteed =
    "camera_controls runs only while a drag is running: its run condition guarantees the last cursor position";

// One frame of a left drag of (dx, dy) logical pixels.
void orbit(const Window& window, PanOrbitCamera& controller, Transform& transform, bool fly, float dx, float dy);
// One frame of a right drag: key flight when a movement key is held and the
// keyboard is free, else a pan in the view plane. False when the camera has
// no render-target information (nothing done).
bool pan(PanOrbitCamera& controller, Transform& transform, const Projection& projection, const Camera& camera,
         const Keys& keys, const NavigateSettings& settings, bool keyboard_blocked, Gizmos* gizmos, float dx,
         float dy);

// The systems, public for tests that run one step.
void set_camera_options(velor_app::SystemContext& context);
void init_cursor_pos(velor_app::SystemContext& context);
void clear_camera_mouse_state(velor_app::SystemContext& context);
void camera_controls(velor_app::SystemContext& context);

// Marks NavigateSettings dirty when a controller component appears (the
// framework has no add hooks, so a system watches the component's add tick).
void mark_new_controllers(velor_app::SystemContext& context);

class PanOrbitCameraWrapperPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "PanOrbitCameraWrapperPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::driver
