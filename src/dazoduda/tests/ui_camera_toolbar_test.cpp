#include <gtest/gtest.h>

#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/ui/camera_toolbar.hpp"
#include "korvane_editor/view/view.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "korvane_editor/workspace/commands.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "ui_support.hpp"

namespace dazoduda::ui::camera {
namespace {

using korvane_editor::viewport::ViewportCameraBinding;
using korvane_editor::viewport::ViewportFrame;
using korvane_editor::viewport::ViewportImageScale;
using velor_app::Entity;

struct Arrange {
    velor_app::World world;
    Entity free;
    Arrange(bool flag = true) {
        world.insert_resource(korvane_editor::view::ViewerLayoutOptions{flag});
        world.init_resource<korvane_editor::workspace::ViewerCommands>();
        world.init_resource<render::RenderWorld>();
        free = world.spawn_with(render_toolkit::render_utils::SystemCamera{});
    }
    Entity viewport(ViewportCameraBinding binding, float width) {
        const Entity view = world.spawn_with(korvane_editor::viewport::ViewportState{}, std::move(binding));
        world.insert(view, ViewportFrame{{}, {0.0f, 0.0f, width, 100.0f}, 0});
        return view;
    }
    std::optional<Entity> camera(Entity view) { return world.get<ViewportCameraBinding>(view)->camera(); }
    size_t requested() { return world.resource<korvane_editor::workspace::ViewerCommands>()->commands.size(); }
};

TEST(ArrangeFreeCamera, TheLargestViewportOnADeadCameraIsRebound) {
    Arrange a;
    const Entity dead = a.world.spawn();
    a.world.despawn(dead);
    const Entity small = a.viewport({ViewportCameraBinding::Direct{dead}}, 100.0f);
    const Entity large = a.viewport({ViewportCameraBinding::Direct{dead}}, 300.0f);
    arrange_free_camera_viewport(a.world);
    EXPECT_EQ(a.camera(large), a.free);
    EXPECT_EQ(a.camera(small), dead) << "only the larger one";
    EXPECT_EQ(a.requested(), 0u);
    arrange_free_camera_viewport(a.world);
    EXPECT_EQ(a.camera(small), dead) << "a viewport shows the system camera already";
}

TEST(ArrangeFreeCamera, EqualAreasGoToTheFirstEntityAndLiveCamerasAskForANewViewport) {
    Arrange a;
    const Entity first = a.viewport({ViewportCameraBinding::Unbound{}}, 200.0f);
    const Entity second = a.viewport({ViewportCameraBinding::Unbound{}}, 200.0f);
    arrange_free_camera_viewport(a.world);
    EXPECT_EQ(a.camera(first), a.free);
    EXPECT_FALSE(a.camera(second));

    Arrange live;
    const Entity scene_camera = live.world.spawn_with(render_toolkit::WindowCamera{});
    live.viewport({ViewportCameraBinding::Direct{scene_camera}}, 200.0f);
    arrange_free_camera_viewport(live.world);
    EXPECT_EQ(live.requested(), 1u) << "a new viewport for the system camera";

    Arrange off(false);
    const Entity unbound = off.viewport({ViewportCameraBinding::Unbound{}}, 200.0f);
    arrange_free_camera_viewport(off.world);
    EXPECT_FALSE(off.camera(unbound)) << "without the layout flag only bindings are resolved";
}

TEST(ScaleItems, ApplyByTheBoundCamerasKind) {
    velor_app::World world;
    const Entity view = world.spawn();
    const Entity image = world.spawn_with(render_toolkit::Camera{});
    const Entity window = world.spawn_with(render_toolkit::Camera{}, render_toolkit::WindowCamera{});
    const Entity gone = world.spawn_with(render_toolkit::Camera{});
    world.despawn(gone);
    ImageScaleToolbarItem image_item;
    WindowScaleToolbarItem window_item;
    EXPECT_TRUE(image_item.is_applicable(view, image, world));
    EXPECT_FALSE(image_item.is_applicable(view, window, world));
    EXPECT_TRUE(window_item.is_applicable(view, window, world));
    EXPECT_FALSE(window_item.is_applicable(view, image, world));
    for (const auto camera : {std::optional<Entity>{gone}, std::optional<Entity>{}}) {
        EXPECT_FALSE(image_item.is_applicable(view, camera, world));
        EXPECT_FALSE(window_item.is_applicable(view, camera, world));
    }
}

TEST(ScaleItems, ImageScaleButtonWritesNothingUnchanged) {
    dazoduda_test::UiFrames ui;
    velor_app::World world;
    const Entity view = world.spawn();
    ImageScaleToolbarItem item;
    auto body = [&] { item.draw(korvane_editor::view::ViewId::from_raw(1), view, world); };
    std::string text = ui.frame(body);
    EXPECT_NE(text.find("View Size"), std::string::npos) << text;
    EXPECT_EQ(world.get<ViewportImageScale>(view), nullptr) << "nothing changed, nothing written";
    ui.click(20.0f, 20.0f, body);  // the menu opens; its checkboxes are unchanged
    EXPECT_EQ(world.get<ViewportImageScale>(view), nullptr);
}

}  // namespace
}  // namespace dazoduda::ui::camera

namespace dazoduda::ui::camera {
namespace {

TEST(CameraSelectorItem, ChoicesBindDirectOrUnbindAndTheCurrentOneChangesNothing) {
    Arrange a;
    const Entity view = a.viewport({ViewportCameraBinding::Unbound{}}, 100.0f);
    CameraSelectorToolbarItem item;
    EXPECT_TRUE(item.is_applicable(view, std::nullopt, a.world)) << "also on an unbound viewport";
    EXPECT_FALSE(item.is_applicable(a.world.spawn(), std::nullopt, a.world));

    dazoduda_test::UiFrames ui;
    const std::string text =
        ui.frame([&] { item.draw(korvane_editor::view::ViewId::from_raw(1), view, a.world); });
    EXPECT_NE(text.find("Select Camera"), std::string::npos) << text;

    a.world.advance_tick();
    const auto unbound_tick = a.world.component_ticks<ViewportCameraBinding>(view)->changed;
    apply_camera_choice(a.world, view, {true, std::nullopt});
    EXPECT_EQ(a.world.component_ticks<ViewportCameraBinding>(view)->changed, unbound_tick)
        << "No Camera on an unbound viewport";
    apply_camera_choice(a.world, view, {false, a.free});
    ASSERT_NE(std::get_if<ViewportCameraBinding::Direct>(&a.world.get<ViewportCameraBinding>(view)->value), nullptr)
        << "Free binds Direct";
    a.world.advance_tick();
    const auto before = a.world.component_ticks<ViewportCameraBinding>(view)->changed;
    apply_camera_choice(a.world, view, {false, a.free});
    EXPECT_EQ(a.world.component_ticks<ViewportCameraBinding>(view)->changed, before) << "the current camera again";
    apply_camera_choice(a.world, view, {true, std::nullopt});
    EXPECT_FALSE(a.camera(view));
}

}  // namespace
}  // namespace dazoduda::ui::camera
