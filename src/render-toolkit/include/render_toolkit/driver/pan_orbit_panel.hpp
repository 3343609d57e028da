#pragma once
// The camera settings pop-up: field of view and clipping distances of the
// steered camera, navigation mode and speeds. Drawn in the UI pass while
// CameraPanel is open; a press outside it closes it.

#include <string_view>

#include "render_toolkit/driver/pan_orbit.hpp"

namespace render_toolkit::driver {

inline constexpr const char* kCameraPanelTitle = "Pan Orbit Camera Settings";
inline constexpr float kCameraPanelOffsetY = 20.0f;

// Sections of the panel's two-column grid; both draw into the current table.
void scene_ui(Projection& projection, const SceneCameraSettings& settings);
void navigate_ui(NavigateSettings& settings);

// The UI-pass system.
void pop_setting_panel(velor_app::SystemContext& context);

}  // namespace render_toolkit::driver
