#pragma once
// How much of the native window frame stays, the native window's maximized
// state as last seen or asked for, and request_action, the one way the
// editor's interface closes, maximizes, restores, minimizes or moves the
// window. The window layer carries out the queued requests on its next
// update (GLFW: maximize, restore and iconify; a move follows the cursor
// while the button is held). The primary window's frame is set once, when
// the plug-ins finish.

#include <cstdint>
#include <string>
#include <vector>

#include "render_toolkit/input.hpp"
#include "velor_app/app.hpp"

namespace korvane_editor::window_chrome {

struct WindowChrome {
    bool transparent_titlebar = true;  // the native title bar stays, untitled, content under it
    bool frameless = false;            // no native decorations: the editor draws the buttons
};

struct NativeWindowChromeState {
    bool maximized = false;
};

struct WindowAction {
    enum class Kind : uint8_t { Close, SetMaximized, Minimize, StartDrag };
    Kind kind = Kind::Close;
    bool maximized = false;  // for SetMaximized
    bool operator==(const WindowAction&) const = default;
};

// The window layer's requests and report on the primary window entity.
using NativeWindowRequests = render_toolkit::NativeWindowRequests;
using NativeWindowInfo = render_toolkit::NativeWindowInfo;

// Ignored unless exactly one primary window exists.
void request_action(velor_app::World& world, WindowAction action);

// Copies the native window's maximized state each frame (before the update).
void sync_native_window_state(velor_app::World& world);

// Sets the primary window's frame from WindowChrome (native decorations
// unless frameless, an opaque framebuffer, the title bar transparent and
// untitled with the content under it when overlaid); nothing unless exactly
// one primary window carries frame settings. The window layer creates the
// native window from them, so this runs when the plug-ins finish.
void configure_primary_window(velor_app::World& world);

class WindowChromePlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "korvane_editor::window_chrome::WindowChromePlugin"; }
    void build(velor_app::App& app) override;
    void finish(velor_app::App& app) override;
};

}  // namespace korvane_editor::window_chrome
