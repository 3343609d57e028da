/*
 * Drives the fullscreen plugin with simulated F11 presses and reads back the mode held by the
 * window component. A test changes the key resource or the windows first, then updates the app,
 * and checks the mode only after that. Each test builds its own app, so no key stays held from one
 * to the next.
 */
#include <gtest/gtest.h>

#include "dazoduda/fullscreen.hpp"
#include "render_toolkit/input.hpp"

namespace {

using render_toolkit::KeyCode;
using render_toolkit::WindowMode;

struct Desk {
    velor_app::App app{false};
    velor_app::Entity window;
    Desk() {
        app.add_plugin(std::make_unique<render_toolkit::InputPlugin>());
        app.add_plugin(std::make_unique<dazoduda::fullscreen::FullscreenPlugin>());
        window = app.world().spawn_with(render_toolkit::Window{1280, 720}, render_toolkit::PrimaryWindow{});
    }
    render_toolkit::Keys& keys() { return *app.world().resource_mut<render_toolkit::Keys>(); }
    WindowMode mode() { return app.world().get<render_toolkit::Window>(window)->mode; }
};

TEST(Fullscreen, F11TogglesOncePerPressAndAnyFullScreenGoesBackToWindowed) {
    Desk desk;
    desk.app.update();
    EXPECT_EQ(desk.mode(), WindowMode::Windowed);
    desk.keys().press(KeyCode::F11);
    desk.app.update();
    EXPECT_EQ(desk.mode(), WindowMode::BorderlessFullscreen);
    desk.app.update();  // still held
    EXPECT_EQ(desk.mode(), WindowMode::BorderlessFullscreen);
    desk.keys().release(KeyCode::F11);
    // Released and pressed again between two updates, the key still counts as a new press.
    desk.keys().press(KeyCode::F11);
    desk.app.update();
    EXPECT_EQ(desk.mode(), WindowMode::Windowed);

    // F11 led only to the borderless mode above, so the other fullscreen mode is set by hand.
    desk.app.world().get_mut<render_toolkit::Window>(desk.window)->mode = WindowMode::Fullscreen;
    desk.keys().release(KeyCode::F11);
    desk.keys().press(KeyCode::F11);
    desk.app.update();
    EXPECT_EQ(desk.mode(), WindowMode::Windowed);
}

TEST(Fullscreen, WithoutExactlyOnePrimaryWindowNothingChanges) {
    Desk desk;
    // With two primary windows, neither may be picked for the toggle.
    const auto second = desk.app.world().spawn_with(render_toolkit::Window{}, render_toolkit::PrimaryWindow{});
    desk.keys().press(KeyCode::F11);
    desk.app.update();
    EXPECT_EQ(desk.mode(), WindowMode::Windowed);
    EXPECT_EQ(desk.app.world().get<render_toolkit::Window>(second)->mode, WindowMode::Windowed);
    velor_app::App bare(false);
    bare.add_plugin(std::make_unique<dazoduda::fullscreen::FullscreenPlugin>());
    bare.update();  // no keys, no window
}

}  // namespace
