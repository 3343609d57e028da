#include "render_toolkit/window/window_plugin.hpp"

#include <utility>

#include "render_toolkit/input.hpp"
#include "render_toolkit/window/glfw_window.hpp"
#include "velor_app/window.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::window {

std::optional<std::chrono::nanoseconds> wait_before_next_frame(velor_app::World& world, bool focused) {
    const auto* updates = world.resource<velor_app::WindowUpdateSettings>();
    const velor_app::UpdateMode mode = updates == nullptr ? velor_app::UpdateMode::continuous()
                                       : focused          ? updates->focused_mode
                                                          : updates->unfocused_mode;
    // A frame that asked for another one is followed by it at once.
    velor_app::RepaintRequest* repaint = world.resource_mut<velor_app::RepaintRequest>();
    const bool again = repaint != nullptr && std::exchange(repaint->requested, false);
    if (mode.kind != velor_app::UpdateMode::Kind::Reactive || again) return std::nullopt;
    return mode.wait;
}

void WindowPlugin::build(velor_app::App& app) {
    app.add_plugin_if_not(std::make_unique<InputPlugin>());
    app.world().init_resource<velor_app::WindowUpdateSettings>();
    // The primary window exists from the build on, so that other plug-ins can
    // set it up before the native window is made from it.
    if (!primary_window_entity(app.world())) {
        app.world().spawn_with(Window{settings_.width, settings_.height}, PrimaryWindow{}, NativeWindowRequests{},
                               NativeWindowInfo{settings_.title, true, false}, velor_app::WindowFrameSettings{});
    }
    app.set_runner([settings = settings_](velor_app::App& a) {
        a.finish();
        auto opened = GlfwWindow::open(a, settings.title, settings.width, settings.height);
        if (!opened) {
            velor_log::error("render_toolkit::window", "{}", opened.error());
            return velor_app::AppExit{1};
        }
        GlfwWindow& window = **opened;
        bool icon_shown = false;
        while (window.poll()) {
            a.update();
            if (a.exit_requested()) break;
            if (const auto* icon = a.world().resource<WindowIcon>(); icon != nullptr && !icon_shown) {
                window.set_icon(icon->width, icon->height, icon->rgba);
                icon_shown = true;
            }
            if (const auto wait = wait_before_next_frame(a.world(), window.focused())) window.wait_events(*wait);
        }
        return a.exit_requested().value_or(velor_app::AppExit{});
    });
}

}  // namespace render_toolkit::window
