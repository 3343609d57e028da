/*
 * Checks how the logical rectangle of a viewport becomes the pixel rectangle, owner and active
 * flag of the window camera bound to it, and which camera then receives the controller's input.
 * The CameraViewportTest cases call the sync function directly on a bare world. The others run the
 * plug-in inside an app, where one update syncs the outputs first and the input second, so change
 * detection and system order count too. Both set-ups use a window of 1000 x 1000 pixels at scale
 * 2, so logical coordinates double on the way to pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dazoduda/visual/camera/viewport.hpp"
#include "korvane_editor/view/view.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/driver/pan_orbit_controller.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "support/log_capture.hpp"

namespace dazoduda::visual::camera::viewport {
namespace {

namespace ev = korvane_editor::viewport;
using velor_app::Entity;

// One window and one camera in a world without an app: nothing runs until a test calls the sync
// itself, and it has to do so again after each change it wants to see.
struct CameraViewportTest : ::testing::Test {
    velor_app::World world;
    Entity window;
    Entity camera;
    void SetUp() override {
        render_toolkit::Window w;
        w.physical_width = 1000;
        w.physical_height = 1000;
        w.scale_factor = 2.0f;
        window = world.spawn_with(w, render_toolkit::PrimaryWindow{});
        camera = world.spawn_with(render_toolkit::Camera{}, render_toolkit::WindowCamera{});
    }
    // Binds to the fixture's single camera, so a second call sets up a conflict over it. The
    // rectangle holds the left, top, right and bottom edges in logical units; aspect mode 0 fills
    // it, and 1 fits a square into it.
    Entity viewport(korvane_editor::Rect rect, uint8_t aspect_mode = 0) {
        return world.spawn_with(ev::ViewportState{}, korvane_editor::view::ViewActive{},
                                ev::ViewportCameraBinding{ev::ViewportCameraBinding::Direct{camera}},
                                ev::ViewportFrame{window, rect, aspect_mode});
    }
    // SetUp doesn't add WindowCameraOutput, so call this after a sync.
    const WindowCameraOutput& output() { return *world.get<WindowCameraOutput>(camera); }
    bool active() { return world.get<render_toolkit::Camera>(camera)->is_active; }
};

// Of two viewports bound to the same camera, the one spawned first becomes its owner. The other's
// binding is cleared in the world, not merely skipped, and one message names both.
TEST_F(CameraViewportTest, TheFirstViewportKeepsAnExclusiveCamera) {
    velor_log_test::LogCapture log{std::string(kLogTarget)};
    const Entity first = viewport({10.2f, 20.7f, 110.5f, 70.1f});
    const Entity second = viewport({200.0f, 200.0f, 300.0f, 300.0f});
    sync_window_camera_outputs(world);
    EXPECT_EQ(world.get<WindowCameraOwnership>(camera)->owner, first);
    EXPECT_FALSE(world.get<ev::ViewportCameraBinding>(second)->camera());  // reset
    ASSERT_TRUE(output().viewport);
    // The near edges round down and the far edges up, so the pixels cover the whole rectangle. At
    // scale 2 the left edge 20.4 gives 20 and the right edge 221 stays, hence width 201; the top
    // 41.4 gives 41 and the bottom 140.2 gives 141, hence height 100.
    EXPECT_EQ(*output().viewport, (ev::CameraViewport{20, 41, 201, 100, 0.0f, 1.0f}));
    EXPECT_TRUE(active());
    // The text is compared only while the capture is active; the ownership checks above hold
    // either way.
    if (log.active()) {
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], "Viewport " + korvane_editor::view::entity_text(second) +
                                         " cannot bind exclusive Camera " +
                                         korvane_editor::view::entity_text(camera) + "; it is owned by Viewport " +
                                         korvane_editor::view::entity_text(first));
    }
}

TEST_F(CameraViewportTest, AnEmptyRectangleOrADisabledCameraLeavesItInactive) {
    // Left and right are both 10, so the width is zero: the camera gets no rectangle at all, not
    // an empty one.
    const Entity view = viewport({10.0f, 10.0f, 10.0f, 50.0f});
    sync_window_camera_outputs(world);
    EXPECT_FALSE(output().viewport);
    EXPECT_FALSE(active());
    // A rectangle with an area and a disabled camera arrive together, so the inactive state below
    // comes from the flag alone. A camera without CameraEnabled, as in the test above, counts as
    // enabled.
    world.insert(view, ev::ViewportFrame{window, {0.0f, 0.0f, 100.0f, 100.0f}, 0});
    world.insert(camera, CameraEnabled{false});
    sync_window_camera_outputs(world);
    EXPECT_TRUE(output().viewport);  // keeps its rectangle
    EXPECT_FALSE(active());
    // Unbound: the owner no longer counts and the camera renders nothing.
    world.insert(view, ev::ViewportCameraBinding{});
    sync_window_camera_outputs(world);
    EXPECT_FALSE(world.get<WindowCameraOwnership>(camera)->owner);
    EXPECT_FALSE(output().viewport);
}

TEST_F(CameraViewportTest, AspectFittingWithoutAFixedSizeGivesTheLargestCentredSquare) {
    viewport({0.0f, 0.0f, 400.0f, 200.0f}, 1);  // 800 x 400 physical
    sync_window_camera_outputs(world);
    ASSERT_TRUE(output().viewport);
    // The shorter side, 400, sets the square, and the spare width is split evenly: (800 - 400) / 2
    // = 200 on the left.
    EXPECT_EQ(*output().viewport, (ev::CameraViewport{200, 0, 400, 400, 0.0f, 1.0f}));
    // A scale change alone moves the rectangle.
    world.get_mut<render_toolkit::Window>(window)->scale_factor = 1.0f;
    sync_window_camera_outputs(world);
    // At scale 1 the same frame is 400 x 200 pixels, so the side is 200 and the left offset (400 -
    // 200) / 2 = 100.
    EXPECT_EQ(*output().viewport, (ev::CameraViewport{100, 0, 200, 200, 0.0f, 1.0f}));
}

// The plug-in's systems in a running app: a 500 x 500 logical window at
// scale 2 and a camera bound to a viewport of 100 x 50 at the corner.
struct ViewportSyncApp {
    velor_app::App app{false};
    Entity window, camera, view;
    ViewportSyncApp() {
        app.add_plugin(std::make_unique<render_toolkit::InputPlugin>());
        app.add_plugin(std::make_unique<MultibodyCameraViewportPlugin>());
        velor_app::World& w = app.world();
        window = w.spawn_with(render_toolkit::Window{1000, 1000, 2.0f}, render_toolkit::PrimaryWindow{});
        camera = w.spawn_with(render_toolkit::Camera{}, render_toolkit::WindowCamera{});
        // The frame made by bind() refers to the window, so the window has to be spawned before
        // this call.
        view = bind(camera, {0.0f, 0.0f, 100.0f, 50.0f});
        // Brings the outputs up to date once, so that whatever a test sees after its own update
        // was caused by its own change.
        app.update();
    }
    // Unlike the fixture's helper, this takes the camera, so that a test can give a second
    // viewport a camera of its own.
    Entity bind(Entity to, korvane_editor::Rect rect, uint8_t aspect_mode = 0) {
        return app.world().spawn_with(ev::ViewportState{}, korvane_editor::view::ViewActive{},
                                      ev::ViewportCameraBinding{ev::ViewportCameraBinding::Direct{to}},
                                      ev::ViewportFrame{window, rect, aspect_mode});
    }
    velor_app::World& world() { return app.world(); }
};

TEST(CameraViewportSync, EachChangeSinceTheLastRunReachesTheCamera) {
    using ev::CameraViewport;
    // The change runs on an app that is already in sync; viewport and active are what the camera
    // must show one update later. An empty viewport means that no viewport drives the camera any
    // more.
    struct Case {
        const char* name;
        std::function<void(ViewportSyncApp&)> change;
        std::optional<CameraViewport> viewport;
        bool active;
    };
    // The starting rectangle of 100 x 50 at scale 2 is 200 x 100 pixels. Moved by 10 logical units
    // it begins at pixel 20; in a window 150 pixels wide it is cut to 150. Disabling keeps the
    // rectangle and clears only the active flag, while unbinding, deactivating or closing the
    // viewport removes both.
    const Case cases[] = {
        {"nothing", [](ViewportSyncApp&) {}, CameraViewport{0, 0, 200, 100}, true},
        {"frame moved",
         [](ViewportSyncApp& a) {
             a.world().insert(a.view, ev::ViewportFrame{a.window, {10.0f, 0.0f, 110.0f, 50.0f}, 0});
         },
         CameraViewport{20, 0, 200, 100}, true},
        {"window narrowed",
         [](ViewportSyncApp& a) { a.world().get_mut<render_toolkit::Window>(a.window)->physical_width = 150; },
         CameraViewport{0, 0, 150, 100}, true},
        {"scale changed",
         [](ViewportSyncApp& a) { a.world().get_mut<render_toolkit::Window>(a.window)->scale_factor = 1.0f; },
         CameraViewport{0, 0, 100, 50}, true},
        {"camera disabled", [](ViewportSyncApp& a) { a.world().insert(a.camera, CameraEnabled{false}); },
         CameraViewport{0, 0, 200, 100}, false},
        {"unbound", [](ViewportSyncApp& a) { a.world().insert(a.view, ev::ViewportCameraBinding{}); }, std::nullopt,
         false},
        {"deactivated", [](ViewportSyncApp& a) { a.world().remove<korvane_editor::view::ViewActive>(a.view); },
         std::nullopt, false},
        {"viewport closed", [](ViewportSyncApp& a) { a.world().despawn(a.view); }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportSyncApp a;
        // Both ticks are taken after the constructor's update and before the change, as the
        // baseline for the "nothing" case.
        const velor_app::Tick written = a.world().component_ticks<WindowCameraOutput>(a.camera)->changed;
        const velor_app::Tick activity = a.world().component_ticks<render_toolkit::Camera>(a.camera)->changed;
        c.change(a);
        a.app.update();
        const WindowCameraOutput& output = *a.world().get<WindowCameraOutput>(a.camera);
        EXPECT_EQ(output.viewport, c.viewport);
        EXPECT_EQ(a.world().get<render_toolkit::Camera>(a.camera)->is_active, c.active);
        // The window entry stays even when the rectangle is gone.
        EXPECT_EQ(output.window, a.window);
        if (!c.viewport) {
            EXPECT_FALSE(a.world().get<WindowCameraOwnership>(a.camera)->owner);
        }
        // The name is a C string, and comparing it through string_view compares the text, not the
        // pointers. An idle update must leave both change ticks alone, or anything that reacts to
        // changed components would run on each frame.
        if (std::string_view(c.name) == "nothing") {  // nothing written either
            EXPECT_EQ(a.world().component_ticks<WindowCameraOutput>(a.camera)->changed, written);
            EXPECT_EQ(a.world().component_ticks<render_toolkit::Camera>(a.camera)->changed, activity);
        }
    }
}

// The rectangles have to follow the interface layout of the same frame, and the camera input has
// to use the new rectangles; the pan-orbit controller comes last. The order must come from the
// sets and not from the order in which plug-ins are added.
TEST(CameraViewportSync, RunsAfterTheInterfaceOutputAndBeforeCameraInput) {
    // Whichever order the plug-ins come in.
    for (const bool viewports_first : {true, false}) {
        SCOPED_TRACE(viewports_first ? "viewports first" : "viewports last");
        velor_app::App app(false);
        if (viewports_first) app.add_plugin(std::make_unique<MultibodyCameraViewportPlugin>());
        app.add_plugin(std::make_unique<render_toolkit::ui::UiContextPlugin>());
        app.add_plugin(std::make_unique<render_toolkit::driver::CameraInputPlugin>());
        app.add_plugin(std::make_unique<render_toolkit::driver::PanOrbitCameraPlugin>());
        if (!viewports_first) app.add_plugin(std::make_unique<MultibodyCameraViewportPlugin>());
        const std::vector<std::string>& sets = app.main().schedule(velor_app::schedules::kPostUpdate).sets();
        // Gives the position of a set in the sorted schedule; a name that isn't found yields the
        // size of the list, behind all real positions.
        auto at = [&](std::string_view set) { return std::find(sets.begin(), sets.end(), set) - sets.begin(); };
        EXPECT_LT(at(render_toolkit::driver::kUiOutputSet), at(render_toolkit::driver::kCameraViewportSet));
        EXPECT_LT(at(render_toolkit::driver::kCameraViewportSet), at(render_toolkit::driver::kCameraInputSystemSet));
        EXPECT_LT(at(render_toolkit::driver::kCameraInputSystemSet),
                  at(render_toolkit::driver::kPanOrbitCameraSystemSet));
        // The output sync first, then the input sync.
        std::vector<std::string> names;
        // Collects the systems of the viewport set in the order they run. The input sync reads
        // what the output sync wrote, so their order inside the set matters as well. Another
        // system in this set would break the count of two below.
        for (const auto& system : app.main().schedule(velor_app::schedules::kPostUpdate).systems()) {
            if (system.set == render_toolkit::driver::kCameraViewportSet) names.push_back(system.name);
        }
        ASSERT_EQ(names.size(), 2u);
        // Looks for part of the name, so a registered name may hold more than the bare function
        // name.
        EXPECT_NE(names[0].find("sync_window_camera_outputs"), std::string::npos);
        EXPECT_NE(names[1].find("sync_camera_input"), std::string::npos);
    }
}

// Which camera the controller's own input drives: the hovered viewport's,
// or while a button is held the pressed-in one's; one viewport or none.
TEST(CameraInputSync, TheControllerGetsTheCameraOfTheOneViewportUnderThePointer) {
    namespace view = korvane_editor::view;
    // The flags say which view markers are put on before the update, and expected names the one
    // camera the controller should be given.
    struct Case {
        const char* name;
        bool held;
        bool hover_first, hover_second, own_second;
        bool first_disabled;
        int expected;  // 0: none, 1: first camera, 2: second camera
    };
    // With no button held, hovering decides, and two hovered viewports give none instead of a
    // guess. With a button held, the viewport that owns the input decides: hovering the first
    // while the second owns it gives camera 2, and hovering without an owner gives none.
    const Case cases[] = {
        {"hovered", false, true, false, false, false, 1},
        {"two hovered", false, true, true, false, false, 0},
        {"held in the pressed-in one", true, true, false, true, false, 2},
        {"held but pressed in nowhere", true, true, false, false, false, 0},
        {"hovered camera inactive", false, true, false, false, true, 0},
        {"nothing hovered", false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportSyncApp a;
        velor_app::World& w = a.world();
        // The first viewport fits its camera to a square; the second does not.
        w.insert(a.view, ev::ViewportFrame{a.window, {0.0f, 0.0f, 400.0f, 200.0f}, 1});
        const Entity second_camera = w.spawn_with(render_toolkit::Camera{}, render_toolkit::WindowCamera{});
        // Lies below the first viewport, from y 250 to 450 against 0 to 200, inside the 500
        // logical units of the window, so neither overlaps nor is cut.
        const Entity second = a.bind(second_camera, {0.0f, 250.0f, 400.0f, 450.0f});
        if (c.hover_first) w.insert(a.view, view::ViewHovered{});
        if (c.hover_second) w.insert(second, view::ViewHovered{});
        if (c.own_second) w.insert(second, view::ViewInputOwner{});
        // The flag becomes an inactive camera in the output sync and is seen by the input sync of
        // the same update, so one update is enough.
        if (c.first_disabled) w.insert(a.camera, CameraEnabled{false});
        if (c.held) w.resource_mut<render_toolkit::MouseButtons>()->press(render_toolkit::MouseButton::Right);
        a.app.update();
        const auto& record = *w.resource<render_toolkit::driver::ActiveCameraData>();
        // Holds in the cases without a camera too: the record stays under manual control and its
        // entity is just empty.
        EXPECT_TRUE(record.manual);
        const std::optional<Entity> expected =
            c.expected == 1 ? std::optional(a.camera) : c.expected == 2 ? std::optional(second_camera) : std::nullopt;
        EXPECT_EQ(record.entity, expected);
        // The sizes are compared only when a camera was chosen.
        if (c.expected == 0) continue;
        // Logical sizes: the square of 400 x 400 pixels, or 800 x 400 pixels, at scale 2.
        const render_toolkit::Vec2 size = c.expected == 1 ? render_toolkit::Vec2{200.0f, 200.0f}
                                                          : render_toolkit::Vec2{400.0f, 200.0f};
        // Both frames are 400 x 200 logical units. The 200 x 200 of the first camera shows that
        // the size comes from the fitted camera rectangle and not from the frame.
        EXPECT_EQ(record.viewport_size, size);
        EXPECT_EQ(record.window_size, (render_toolkit::Vec2{500.0f, 500.0f}));
    }
}

}  // namespace
}  // namespace dazoduda::visual::camera::viewport
