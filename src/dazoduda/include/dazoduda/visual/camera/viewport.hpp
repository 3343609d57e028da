#pragma once
// Window cameras rendering into the editor's viewport rectangles: a window
// camera bound by an active viewport renders into that viewport's rectangle
// in physical pixels (fitted to the camera's aspect ratio when the frame asks
// for it); one that no active viewport owns does not render. A camera has at
// most one owning viewport: a second viewport asking for it is unbound.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dazoduda/render.hpp"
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

// Whether a window camera may render at all (enabled without it): the
// switch the camera commands set.
using dazoduda::render::CameraEnabled;

// What the render side reads of a window camera: the window it renders
// into and its pixel rectangle there (none: it renders nothing).
struct WindowCameraOutput {
    std::optional<velor_app::Entity> window;
    std::optional<korvane_editor::viewport::CameraViewport> viewport;
    bool operator==(const WindowCameraOutput&) const = default;
};

// Claims the cameras the changed active viewports designate, then sets the
// output and activity of every window camera a change touches, writing only
// what differs. A change is one since the previous run: a viewport's frame or
// binding changed, or it became active or was added; a window's size or
// scale changed; a camera's own data changed or it was added; a camera's
// owner stopped counting (deactivated, rebound or gone).
class WindowCameraSync {
public:
    void run(velor_app::World& world, velor_app::Tick last_run);

private:
    struct WindowShape {
        uint32_t width = 0, height = 0;
        float scale = 1.0f;
        bool operator==(const WindowShape&) const = default;
    };
    std::unordered_map<velor_app::Entity, WindowShape> windows_;
};

// One pass that treats everything as changed.
void sync_window_camera_outputs(velor_app::World& world);

// Tells the pan-orbit controller which camera the pointer drives: the camera
// of the one hovered active viewport (of the one pressed in while a mouse
// button is held), when it is an active window camera; none otherwise. The
// controller is told its logical viewport and window sizes and to choose no
// camera by itself.
void sync_camera_input(velor_app::World& world);

// Both, in that order, in the post-update set between the UI output and
// camera input.
class MultibodyCameraViewportPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::visual::camera::viewport::MultibodyCameraViewportPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::visual::camera::viewport
