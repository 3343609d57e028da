/*
 * Keeps the editor's idea of the primary window's frame in step with the native window.
 * request_action makes no native call: it sets flags on the window's NativeWindowRequests
 * component and, where maximizing is involved, updates NativeWindowChromeState at once.
 * sync_native_window_state, which build() registers as a pre-update system, later overwrites that
 * state with what NativeWindowInfo reports. configure_primary_window derives the frame settings
 * from the WindowChrome resource when finish() runs.
 */
#include "korvane_editor/window_chrome/window_chrome.hpp"

#include <atomic>

#include "render_toolkit/input.hpp"
#include "velor_app/ecs/messages.hpp"
#include "velor_app/window.hpp"
#include "velor_log/log.hpp"

namespace korvane_editor::window_chrome {

void request_action(velor_app::World& world, WindowAction action) {
    const std::optional<velor_app::Entity> window = render_toolkit::primary_window_entity(world);
    if (!window) return;
    // The state and the requests are optional independently of each other, so the cases below
    // check each on its own and still do the part that is possible.
    NativeWindowChromeState* state = world.resource_mut<NativeWindowChromeState>();
    NativeWindowRequests* requests =
        world.alive(*window) ? world.get_mut<NativeWindowRequests>(*window) : nullptr;
    switch (action.kind) {
        case WindowAction::Kind::Close:
            if (requests != nullptr) requests->close = true;
            break;
        case WindowAction::Kind::SetMaximized:
            // Set ahead of the native window, so that code reading the state sees the wish
            // straight away; the next sync replaces it with the reported value.
            if (state != nullptr) state->maximized = action.maximized;
            if (requests != nullptr) {
                requests->maximize =
                    action.maximized ? NativeWindowRequests::Maximize::Maximize : NativeWindowRequests::Maximize::Restore;
            }
            break;
        case WindowAction::Kind::Minimize:
            if (requests != nullptr) requests->minimize = true;
            break;
        case WindowAction::Kind::StartDrag: {
            // Read before the state is cleared, because the request below also depends on it:
            // dragging a maximized window asks for a restore together with the move.
            const bool was_maximized = state != nullptr && state->maximized;
            if (was_maximized) state->maximized = false;
            if (requests != nullptr) {
                if (was_maximized) requests->maximize = NativeWindowRequests::Maximize::Restore;
                requests->move_drag = true;
                // The native move takes the pointer, so the release would never reach the interface.
                if (auto* buttons = world.resource_mut<velor_app::Messages<render_toolkit::MouseButtonInput>>()) {
                    buttons->write({render_toolkit::MouseButton::Left, render_toolkit::ButtonState::Released, *window});
                } else {
                    velor_log::error("korvane_editor::window_chrome",
                                     "mouse button input messages are not registered; no release sent");
                }
            }
            break;
        }
    }
}

void sync_native_window_state(velor_app::World& world) {
    static std::atomic<bool> should_warn{true};
    const std::optional<velor_app::Entity> window = render_toolkit::primary_window_entity(world);
    if (!window) return;
    NativeWindowChromeState* state = world.resource_mut<NativeWindowChromeState>();
    if (state == nullptr) return;
    const NativeWindowInfo* info = world.get<NativeWindowInfo>(*window);
    if (info == nullptr) {
        // exchange returns the old value, so the warning appears once per process however often
        // the info is missing.
        if (should_warn.exchange(false)) {
            velor_log::warn("korvane_editor::window_chrome",
                            "primary native window is unavailable while syncing window state");
        }
        return;
    }
    state->maximized = info->maximized;
}

void configure_primary_window(velor_app::World& world) {
    const std::vector<velor_app::Entity> windows =
        world.with<velor_app::WindowFrameSettings, render_toolkit::PrimaryWindow>();
    const WindowChrome* chrome = world.resource<WindowChrome>();
    // With no matching window, or more than one, it is unclear which to configure, so the settings
    // stay as they are.
    if (windows.size() != 1 || chrome == nullptr) return;
    const bool native = !chrome->frameless;
    const bool overlay = chrome->transparent_titlebar;
    // Needs no null check: the query above lists only entities that have this component.
    velor_app::WindowFrameSettings& frame = *world.get_mut<velor_app::WindowFrameSettings>(windows.front());
    frame.decorations = native;
    frame.transparent = false;
    frame.composite_alpha_mode = velor_app::CompositeAlphaMode::Opaque;
    // The two chrome flags act separately. frameless switches off decorations, title bar and
    // buttons; transparent_titlebar extends the content under the title bar and hides the title
    // text.
    frame.fullsize_content_view = overlay;
    frame.titlebar_shown = native;
    frame.titlebar_transparent = overlay;
    frame.title_shown = !overlay;
    frame.titlebar_buttons_shown = native;
}

// Reads the WindowChrome that build() inserts, or a replacement set since then, so build() has to
// run first.
void WindowChromePlugin::finish(velor_app::App& app) { configure_primary_window(app.world()); }

void WindowChromePlugin::build(velor_app::App& app) {
    app.world().insert_resource(WindowChrome{true, false});
    app.world().init_resource<NativeWindowChromeState>();
    app.add_system(velor_app::schedules::kPreUpdate, velor_app::kDefaultSet, "korvane_editor::sync_native_window_state",
                   [](velor_app::SystemContext& c) { sync_native_window_state(c.world); });
}

}  // namespace korvane_editor::window_chrome
