#include <gtest/gtest.h>

#include "dazoduda/visual/camera/viewport.hpp"
#include "korvane_editor/view/view.hpp"
#include "render_toolkit/camera.hpp"
#include "support/log_capture.hpp"

namespace dazoduda::visual::camera::viewport {
namespace {

namespace ev = korvane_editor::viewport;
using velor_app::Entity;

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
    Entity viewport(korvane_editor::Rect rect, uint8_t aspect_mode = 0) {
        return world.spawn_with(ev::ViewportState{}, korvane_editor::view::ViewActive{},
                                ev::ViewportCameraBinding{ev::ViewportCameraBinding::Direct{camera}},
                                ev::ViewportFrame{window, rect, aspect_mode});
    }
    const WindowCameraOutput& output() { return *world.get<WindowCameraOutput>(camera); }
    bool active() { return world.get<render_toolkit::Camera>(camera)->is_active; }
};

TEST_F(CameraViewportTest, TheFirstViewportKeepsAnExclusiveCamera) {
    velor_log_test::LogCapture log{std::string(kLogTarget)};
    const Entity first = viewport({10.2f, 20.7f, 110.5f, 70.1f});
    const Entity second = viewport({200.0f, 200.0f, 300.0f, 300.0f});
    sync_window_camera_outputs(world);
    EXPECT_EQ(world.get<WindowCameraOwnership>(camera)->owner, first);
    EXPECT_FALSE(world.get<ev::ViewportCameraBinding>(second)->camera());  // reset
    ASSERT_TRUE(output().viewport);
    EXPECT_EQ(*output().viewport, (ev::CameraViewport{20, 41, 201, 100, 0.0f, 1.0f}));
    EXPECT_TRUE(active());
    if (log.active()) {
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], "Viewport " + korvane_editor::view::entity_text(second) +
                                         " cannot bind exclusive Camera " +
                                         korvane_editor::view::entity_text(camera) + "; it is owned by Viewport " +
                                         korvane_editor::view::entity_text(first));
    }
}

TEST_F(CameraViewportTest, AnEmptyRectangleOrADisabledCameraLeavesItInactive) {
    const Entity view = viewport({10.0f, 10.0f, 10.0f, 50.0f});
    sync_window_camera_outputs(world);
    EXPECT_FALSE(output().viewport);
    EXPECT_FALSE(active());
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
    EXPECT_EQ(*output().viewport, (ev::CameraViewport{200, 0, 400, 400, 0.0f, 1.0f}));
    // A scale change alone moves the rectangle.
    world.get_mut<render_toolkit::Window>(window)->scale_factor = 1.0f;
    sync_window_camera_outputs(world);
    EXPECT_EQ(*output().viewport, (ev::CameraViewport{100, 0, 200, 200, 0.0f, 1.0f}));
}

}  // namespace
}  // namespace dazoduda::visual::camera::viewport
