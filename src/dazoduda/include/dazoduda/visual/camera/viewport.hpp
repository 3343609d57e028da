#pragma once
// Window cameras rendering into the editor's viewport rectangles: a window
// camera bound by an active viewport renders into that viewport's rectangle
// in physical pixels (fitted to the camera's aspect ratio when the frame asks
// for it); one that no active viewport owns does not render. A camera has at
// most one owning viewport: a second viewport asking for it is unbound.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "korvane_editor/viewport/viewport.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::visual::camera::viewport {

inline constexpr std::string_view kLogTarget = "dazoduda::visual::camera::viewport";
inline constexpr std::string_view kCameraOwned = "Viewport {} cannot bind exclusive Camera {}; it is owned by Viewport {}";

// On a window camera: its owning viewport and the fixed size its aspect
// ratio comes from.
struct WindowCameraOwnership {
    std::optional<velor_app::Entity> owner;
    std::optional<std::pair<uint32_t, uint32_t>> fixed_size;
};

// Whether a window camera may render at all (enabled without it).
struct CameraEnabled {
    bool enabled = true;
};

// What the render side reads of a window camera: the window it renders
// into and its pixel rectangle there (none: it renders nothing).
struct WindowCameraOutput {
    std::optional<velor_app::Entity> window;
    std::optional<korvane_editor::viewport::CameraViewport> viewport;
    bool operator==(const WindowCameraOutput&) const = default;
};

// One frame: claims the cameras the active viewports designate, then sets
// every window camera's output and activity, writing only what differs.
void sync_window_camera_outputs(velor_app::World& world);

class MultibodyCameraViewportPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::visual::camera::viewport::MultibodyCameraViewportPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::visual::camera::viewport
