/*
 * Checks the window loop's pacing and the entity that WindowPlugin creates, without running a
 * loop. The pacing test calls wait_before_next_frame on small worlds that hold just the resources
 * it reads. The plug-in test adds the plug-in to an App and then looks up the components on the
 * primary window.
 */
#include "render_toolkit/window/window_plugin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "render_toolkit/input.hpp"
#include "velor_app/window.hpp"

namespace render_toolkit::window {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(WindowLoop, WaitsAsTheUpdateModeSaysUnlessAFrameAskedForAnother) {
    struct Case {
        const char* name;
        velor_app::WindowUpdateSettings settings;
        bool focused;
        bool repaint;
        // nullopt means the next frame starts without waiting.
        std::optional<nanoseconds> wait;
    };
    const auto reactive = velor_app::WindowUpdateSettings::reactive();  // 5 s focused, 60 s unfocused
    const Case cases[] = {
        {"continuous", velor_app::WindowUpdateSettings::continuous(), true, false, std::nullopt},
        {"reactive, focused", reactive, true, false, seconds(5)},
        {"reactive, unfocused", reactive, false, false, seconds(60)},
        {"reactive, repaint asked", reactive, true, true, std::nullopt},
        {"continuous, repaint asked", velor_app::WindowUpdateSettings::continuous(), true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps one case's settings and request from reaching the next.
        velor_app::World world;
        world.insert_resource(c.settings);
        world.insert_resource(velor_app::RepaintRequest{c.repaint});
        EXPECT_EQ(wait_before_next_frame(world, c.focused), c.wait);
        // The request is used up by the frame it bought.
        EXPECT_FALSE(world.resource<velor_app::RepaintRequest>()->requested);
        // A second call shows that the request bought a single frame: reactive mode is back to its
        // 5 s wait. The continuous case is left out because its wait is nullopt with or without a
        // request.
        if (c.repaint && c.settings == reactive) {
            EXPECT_EQ(wait_before_next_frame(world, c.focused), seconds(5));
        }
    }
    velor_app::World bare;  // no settings: frames back to back
    EXPECT_EQ(wait_before_next_frame(bare, true), std::nullopt);
}

TEST(WindowLoop, ThePlugInSpawnsOnePrimaryWindowWithADefaultFrame) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<WindowPlugin>(WindowSettings{"spawned", 640, 480}));
    const std::optional<velor_app::Entity> window = primary_window_entity(app.world());
    // ASSERT rather than EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(window);
    EXPECT_EQ(app.world().get<NativeWindowInfo>(*window)->title, "spawned");
    EXPECT_EQ(app.world().get<Window>(*window)->physical_width, 640u);
    EXPECT_EQ(*app.world().get<velor_app::WindowFrameSettings>(*window), velor_app::WindowFrameSettings{});
    EXPECT_NE(app.world().get<NativeWindowRequests>(*window), nullptr);
}

}  // namespace
}  // namespace render_toolkit::window
