/*
 * Adds an update system that switches the primary window between windowed and borderless
 * fullscreen when F11 goes down, and does nothing without a key resource or a primary window.
 */
#include "dazoduda/fullscreen.hpp"

#include "render_toolkit/input.hpp"

namespace dazoduda::fullscreen {

using render_toolkit::WindowMode;

void toggle_fullscreen(velor_app::SystemContext& c) {
    const auto* keys = c.world.resource<render_toolkit::Keys>();
    if (keys == nullptr || !keys->just_pressed(render_toolkit::KeyCode::F11)) return;
    const auto entity = render_toolkit::primary_window_entity(c.world);
    if (!entity) return;
    auto* window = c.world.get_mut<render_toolkit::Window>(*entity);
    // A mode other than Windowed, whichever it is, goes back to Windowed.
    window->mode = window->mode == WindowMode::Windowed ? WindowMode::BorderlessFullscreen : WindowMode::Windowed;
}

void FullscreenPlugin::build(velor_app::App& app) {
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::fullscreen::toggle_fullscreen",
                   toggle_fullscreen);
}

}  // namespace dazoduda::fullscreen
