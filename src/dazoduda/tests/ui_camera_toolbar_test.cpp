/*
 * Checks the viewport toolbar items and the step that finds a place for the free camera. The
 * arrangement cases give a world viewports of known size and binding, run
 * arrange_free_camera_viewport, and look at which binding changed or whether a new viewport was
 * requested. The item cases ask whether an item applies, draw it in headless ImGui frames, and
 * compare component state or change ticks to show that an unchanged choice writes nothing. Display
 * mode choices go further: a click only queues the switch, and an app update has to run before the
 * camera and the status show it.
 */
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

// Holds a world with one system camera, the entity that the arrangement tries to show in some
// viewport, and the command list in which requests for new viewports are counted.
struct Arrange {
    velor_app::World world;
    Entity free;
    Arrange(bool flag = true) {
        world.insert_resource(korvane_editor::view::ViewerLayoutOptions{flag});
        world.init_resource<korvane_editor::workspace::ViewerCommands>();
        world.init_resource<render::RenderWorld>();
        free = world.spawn_with(render_toolkit::render_utils::SystemCamera{});
    }
    // The height is fixed at 100 from a zero origin, so width alone decides which viewport is
    // larger: widths 100 and 300 give areas of 10000 and 30000.
    Entity viewport(ViewportCameraBinding binding, float width) {
        const Entity view = world.spawn_with(korvane_editor::viewport::ViewportState{}, std::move(binding));
        world.insert(view, ViewportFrame{{}, {0.0f, 0.0f, width, 100.0f}, 0});
        return view;
    }
    // The entity must carry a binding, since the pointer is used without a check. An unbound
    // viewport gives an empty optional.
    std::optional<Entity> camera(Entity view) { return world.get<ViewportCameraBinding>(view)->camera(); }
    size_t requested() { return world.resource<korvane_editor::workspace::ViewerCommands>()->commands.size(); }
};

TEST(ArrangeFreeCamera, TheLargestViewportOnADeadCameraIsRebound) {
    Arrange a;
    // Spawning and despawning gives an id that refers to no live entity. The binding still reports
    // that id, so the checks can tell an untouched viewport from a rebound one.
    const Entity dead = a.world.spawn();
    a.world.despawn(dead);
    const Entity small = a.viewport({ViewportCameraBinding::Direct{dead}}, 100.0f);
    const Entity large = a.viewport({ViewportCameraBinding::Direct{dead}}, 300.0f);
    arrange_free_camera_viewport(a.world);
    EXPECT_EQ(a.camera(large), a.free);
    EXPECT_EQ(a.camera(small), dead) << "only the larger one";
    EXPECT_EQ(a.requested(), 0u);
    // The small viewport still points at the dead camera, but a second run leaves it alone: one
    // viewport with the system camera is enough, and repeated runs do not take over the rest.
    arrange_free_camera_viewport(a.world);
    EXPECT_EQ(a.camera(small), dead) << "a viewport shows the system camera already";
}

TEST(ArrangeFreeCamera, EqualAreasGoToTheFirstEntityAndLiveCamerasAskForANewViewport) {
    Arrange a;
    // Both areas are 200 by 100, so size cannot decide and the entity spawned first wins.
    const Entity first = a.viewport({ViewportCameraBinding::Unbound{}}, 200.0f);
    const Entity second = a.viewport({ViewportCameraBinding::Unbound{}}, 200.0f);
    arrange_free_camera_viewport(a.world);
    EXPECT_EQ(a.camera(first), a.free);
    EXPECT_FALSE(a.camera(second));

    Arrange live;
    // A viewport on a live camera is not taken over. With no other viewport to use, the result is
    // one queued command.
    const Entity scene_camera = live.world.spawn_with(render_toolkit::WindowCamera{});
    live.viewport({ViewportCameraBinding::Direct{scene_camera}}, 200.0f);
    arrange_free_camera_viewport(live.world);
    EXPECT_EQ(live.requested(), 1u) << "a new viewport for the system camera";

    // With the flag off even an unbound viewport, which would be taken otherwise, stays as it is.
    Arrange off(false);
    const Entity unbound = off.viewport({ViewportCameraBinding::Unbound{}}, 200.0f);
    arrange_free_camera_viewport(off.world);
    EXPECT_FALSE(off.camera(unbound)) << "without the layout flag only bindings are resolved";
}

TEST(ScaleItems, ApplyByTheBoundCamerasKind) {
    velor_app::World world;
    const Entity view = world.spawn();
    const Entity image = world.spawn_with(render_toolkit::Camera{});
    // The window camera also carries Camera, so that component alone cannot select the image item.
    // The presence of WindowCamera is what separates the two items.
    const Entity window = world.spawn_with(render_toolkit::Camera{}, render_toolkit::WindowCamera{});
    const Entity gone = world.spawn_with(render_toolkit::Camera{});
    world.despawn(gone);
    ImageScaleToolbarItem image_item;
    WindowScaleToolbarItem window_item;
    EXPECT_TRUE(image_item.is_applicable(view, image, world));
    EXPECT_FALSE(image_item.is_applicable(view, window, world));
    EXPECT_TRUE(window_item.is_applicable(view, window, world));
    EXPECT_FALSE(window_item.is_applicable(view, image, world));
    // A camera that has been despawned and no camera at all give the same answer, so neither scale
    // item is offered for a stale binding.
    for (const auto camera : {std::optional<Entity>{gone}, std::optional<Entity>{}}) {
        EXPECT_FALSE(image_item.is_applicable(view, camera, world));
        EXPECT_FALSE(window_item.is_applicable(view, camera, world));
    }
}

TEST(ScaleItems, ImageScaleButtonWritesNothingUnchanged) {
    dazoduda_test::UiFrames ui;
    velor_app::World world;
    // The entity has no scale component, so a null pointer after drawing proves that the item did
    // not add a default one.
    const Entity view = world.spawn();
    ImageScaleToolbarItem item;
    auto body = [&] { item.draw(korvane_editor::view::ViewId::from_raw(1), view, world); };
    std::string text = ui.frame(body);
    EXPECT_NE(text.find("View Size"), std::string::npos) << text;
    EXPECT_EQ(world.get<ViewportImageScale>(view), nullptr) << "nothing changed, nothing written";
    // This click lands on the button drawn at the top left. Opening the menu also draws its
    // contents, which is a second chance for an unwanted write.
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
    // What counts is that the entity has a binding component, not that a camera is bound. The bare
    // entity on the next line has none and is refused.
    EXPECT_TRUE(item.is_applicable(view, std::nullopt, a.world)) << "also on an unbound viewport";
    EXPECT_FALSE(item.is_applicable(a.world.spawn(), std::nullopt, a.world));

    dazoduda_test::UiFrames ui;
    const std::string text =
        ui.frame([&] { item.draw(korvane_editor::view::ViewId::from_raw(1), view, a.world); });
    EXPECT_NE(text.find("Select Camera"), std::string::npos) << text;

    // The tick moves on first, so that any write from here would carry a newer tick than the one
    // recorded. Within the same tick a write could go unnoticed.
    a.world.advance_tick();
    const auto unbound_tick = a.world.component_ticks<ViewportCameraBinding>(view)->changed;
    // The first field of the choice stands for unbinding and the second names the camera to bind,
    // so {true, nullopt} unbinds and {false, a.free} binds.
    apply_camera_choice(a.world, view, {true, std::nullopt});
    EXPECT_EQ(a.world.component_ticks<ViewportCameraBinding>(view)->changed, unbound_tick)
        << "No Camera on an unbound viewport";
    apply_camera_choice(a.world, view, {false, a.free});
    ASSERT_NE(std::get_if<ViewportCameraBinding::Direct>(&a.world.get<ViewportCameraBinding>(view)->value), nullptr)
        << "Free binds Direct";
    // The binding was just written, so the tick is moved again before the same camera is chosen a
    // second time.
    a.world.advance_tick();
    const auto before = a.world.component_ticks<ViewportCameraBinding>(view)->changed;
    apply_camera_choice(a.world, view, {false, a.free});
    EXPECT_EQ(a.world.component_ticks<ViewportCameraBinding>(view)->changed, before) << "the current camera again";
    apply_camera_choice(a.world, view, {true, std::nullopt});
    EXPECT_FALSE(a.camera(view));
}

}  // namespace
}  // namespace dazoduda::ui::camera

#include "dazoduda/ui/display_mode.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"

namespace dazoduda::ui::camera {
namespace {

// Entry `i` of the open menu, by the menu window's place.
ImVec2 menu_entry(size_t i) {
    // A popup must be open and drawn, since back() needs a non-empty stack and the position comes
    // from the window. The point is the middle of text row i, counted from zero: with padding 8,
    // row pitch 17 and font size 13, entry 3 lies 8 + 51 + 6.5 = 65.5 below the top.
    const ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    return ImVec2(menu->Pos.x + 40.0f, menu->Pos.y + ImGui::GetStyle().WindowPadding.y +
                                           float(i) * ImGui::GetTextLineHeightWithSpacing() +
                                           0.5f * ImGui::GetFontSize());
}

TEST(DisplayModeItem, AChosenEntrySwitchesTheFreeCameraAtTheNextUpdate) {
    using render_toolkit::render_utils::CameraRenderModeStatus;
    using render_toolkit::render_utils::SystemCamera;
    velor_app::App app(false);
    app.add_plugin(std::make_unique<render_toolkit::render_utils::CameraRenderModePlugin>());
    velor_app::World& world = app.world();
    // The camera gets a 640 by 480 target so that the depth pass made later has a size to take;
    // the width is checked at the end.
    const Entity free = world.spawn_with(
        SystemCamera{}, render_toolkit::Camera{true, render_toolkit::RenderTargetInfo{640, 480, 1.0f, std::nullopt}});
    const Entity scene_camera = world.spawn_with(render_toolkit::Camera{});
    const Entity view = world.spawn_with(ViewportCameraBinding{ViewportCameraBinding::Direct{free}});
    // One update before the UI is drawn lets the plug-in settle, so the checks start from the
    // color mode.
    app.update();
    ASSERT_EQ(world.get<SystemCamera>(free)->mode, render_toolkit::render_utils::kModeColor);

    DisplayModeToolbarItem item;
    EXPECT_EQ(item.width(), 280.0f);
    EXPECT_TRUE(item.is_applicable(view, free, world));
    EXPECT_FALSE(item.is_applicable(view, scene_camera, world)) << "a scene camera shows no display mode";
    EXPECT_FALSE(item.is_applicable(view, std::nullopt, world));

    dazoduda_test::UiFrames ui;
    auto body = [&] { item.draw(korvane_editor::view::ViewId::from_raw(1), view, world); };
    EXPECT_NE(ui.frame(body).find("Display Mode: Default"), std::string::npos);
    ui.click(20.0f, 20.0f, body);
    // The click opens the popup, and one more frame draws it, so that its window has a position
    // before menu_entry reads it.
    ui.frame(body);
    ASSERT_EQ(GImGui->OpenPopupStack.size(), 1u) << "the button opens the menu";
    const ImVec2 current = menu_entry(0);
    // Choosing the mode already in use closes the menu but queues nothing, so the status after the
    // update is still the default one.
    ui.click(current.x, current.y, body);
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    app.update();
    EXPECT_EQ(*world.resource<CameraRenderModeStatus>(), CameraRenderModeStatus{}) << "Default again";
    // The menu closed with the last choice, so it has to be opened and drawn again before entry 3
    // can be located.
    ui.click(20.0f, 20.0f, body);
    ui.frame(body);
    const ImVec2 depth = menu_entry(3);
    ui.click(depth.x, depth.y, body);
    EXPECT_EQ(world.get<SystemCamera>(free)->mode, render_toolkit::render_utils::kModeColor) << "queued only";
    app.update();
    const SystemCamera& camera = *world.get<SystemCamera>(free);
    EXPECT_EQ(camera.mode, render_toolkit::render_utils::kModeDepth);
    // The depth pass exists only after the mode switch. Both levels are asserted before the width
    // is read, since either may be empty.
    ASSERT_TRUE(camera.pass && camera.pass->depth);
    EXPECT_EQ(camera.pass->depth->width, 640u);
    EXPECT_EQ(*world.resource<CameraRenderModeStatus>(),
              (CameraRenderModeStatus{render_toolkit::render_utils::kResolvePlain,
                                      render_toolkit::render_utils::kModeDepth}));
    EXPECT_NE(ui.frame(body).find("Display Mode: Depth"), std::string::npos) << "the menu closed with the click";

    // Bound elsewhere, the item is drawn disabled and switches nothing.
    world.insert(view, ViewportCameraBinding{ViewportCameraBinding::Direct{scene_camera}});
    // The button is still drawn at the same place, so an empty popup stack after this click shows
    // that it is disabled and not merely moved.
    ui.click(20.0f, 20.0f, body);
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());
}

}  // namespace
}  // namespace dazoduda::ui::camera
