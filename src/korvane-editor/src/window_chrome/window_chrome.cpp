#include "korvane_editor/window_chrome/window_chrome.hpp"

#include <atomic>

#include "render_toolkit/input.hpp"
#include "velor_log/log.hpp"

namespace korvane_editor::window_chrome {

void request_action(velor_app::World& world, WindowAction action) {
    const std::optional<velor_app::Entity> window = render_toolkit::primary_window_entity(world);
    if (!window) return;
    NativeWindowChromeState* state = world.resource_mut<NativeWindowChromeState>();
    NativeWindowRequests* requests =
        world.alive(*window) ? world.get_mut<NativeWindowRequests>(*window) : nullptr;
    switch (action.kind) {
        case WindowAction::Kind::Close:
            if (requests != nullptr) requests->close = true;
            break;
        case WindowAction::Kind::SetMaximized:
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
            const bool was_maximized = state != nullptr && state->maximized;
            if (was_maximized) state->maximized = false;
            if (requests != nullptr) {
                if (was_maximized) requests->maximize = NativeWindowRequests::Maximize::Restore;
                requests->move_drag = true;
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
        if (should_warn.exchange(false)) {
            velor_log::warn("korvane_editor::window_chrome",
                            "primary native window is unavailable while syncing window state");
        }
        return;
    }
    state->maximized = info->maximized;
}

void WindowChromePlugin::build(velor_app::App& app) {
    app.world().insert_resource(WindowChrome{true, false});
    app.world().init_resource<NativeWindowChromeState>();
    app.add_system(velor_app::schedules::kPreUpdate, velor_app::kDefaultSet, "korvane_editor::sync_native_window_state",
                   [](velor_app::SystemContext& c) { sync_native_window_state(c.world); });
}

}  // namespace korvane_editor::window_chrome
