/*
 * Checks dragging a body with Control and the left mouse button, from cursor to simulation. A
 * press casts a ray from the system camera through the cursor; if it meets a body, the hit becomes
 * the anchor, and later cursor positions are projected onto the plane through that anchor parallel
 * to the screen. The resulting target is held in PhysDragger and must reach the PickDrager of
 * instance 0. The fixture runs this through whole app updates, so input has to be set before the
 * frame that reads it. Letting go of either the button or Control ends the drag.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dazoduda/physdrag.hpp"
#include "dazoduda/visual/camera/viewport.hpp"
#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "support.hpp"
#include "velorin/plugins/pickdrag.hpp"

namespace {

using dazoduda::physdrag::DesktopDragState;
using dazoduda::physdrag::PhysDragger;
using korvane_math::Vec3;
using render_toolkit::KeyCode;
using render_toolkit::MouseButton;
using velorin::plugins::pickdrag::PickDrager;

// The arguments are the camera, the anchor, and the origin and direction of the cursor's ray.
TEST(DragPlane, TheTargetLiesOnThePlaneThroughTheAnchorParallelToTheScreen) {
    render_toolkit::Transform camera;  // looks along -z: the plane is horizontal
    // The ray starts at (1, 2, 5) and loses as much z as it gains x. Falling 4 to the plane z = 1
    // takes it to x = 1 + 4 = 5, with y left at 2.
    const auto t = dazoduda::physdrag::drag_plane_target(camera, Vec3{{0, 0, 1}}, Vec3{{1, 2, 5}},
                                                         render_toolkit::normalized(Vec3{{1, 0, -1}}));
    ASSERT_TRUE(t);
    EXPECT_NEAR((*t)[0], 5.0f, 1e-5f);
    EXPECT_NEAR((*t)[1], 2.0f, 1e-5f);
    EXPECT_NEAR((*t)[2], 1.0f, 1e-5f);
    // Two rays with no target: one runs parallel to the plane and so does not cross it, the other
    // points up and away from it, so the crossing would lie behind its origin.
    EXPECT_FALSE(dazoduda::physdrag::drag_plane_target(camera, Vec3{{0, 0, 1}}, Vec3{{0, 0, 5}}, Vec3{{1, 0, 0}}));
    EXPECT_FALSE(dazoduda::physdrag::drag_plane_target(camera, Vec3{{0, 0, 1}}, Vec3{{0, 0, 5}}, Vec3{{0, 0, 1}}));
}

// Gravity is off, so the box stays at z = 1 without support until a drag pulls it. Its top is then
// at 1 + 0.1 = 1.1.
constexpr std::string_view kFloatingBox = R"(<mujoco><option timestep="0.005" gravity="0 0 0"/><worldbody>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.2 0.2 0.1" mass="1"/></body>
    </worldbody></mujoco>)";

// A headless viewer of two worlds, a 100 x 100 window and a system camera
// 5 above the box looking down.
struct DragTest : ::testing::Test {
    dazoduda_test::HeadlessLoop loop{dazoduda_test::loaded(kFloatingBox), 2, std::chrono::milliseconds(10), true};
    velor_app::Entity window;
    // The window, the camera's target and the input resources are all made by hand, because the
    // loop is headless and has no real window to supply them.
    void SetUp() override {
        velor_app::World& w = loop.app.world();
        render_toolkit::Window win;
        win.physical_width = 100;
        win.physical_height = 100;
        window = w.spawn_with(win, render_toolkit::PrimaryWindow{});
        render_toolkit::Camera camera;
        // The same size as the window, so window pixels and image pixels agree and (50, 50) is the
        // middle of the picture.
        camera.target = render_toolkit::RenderTargetInfo{100, 100, 1.0f, std::nullopt};
        render_toolkit::Transform transform;
        transform.translation = Vec3{{0, 0, 5}};
        w.spawn_with(render_toolkit::render_utils::SystemCamera{}, camera, transform,
                     render_toolkit::Projection{render_toolkit::PerspectiveProjection{}});
        w.insert_resource(render_toolkit::Keys{});
        w.insert_resource(render_toolkit::MouseButtons{});
        loop.app.update();  // the broad phase has run once
    }
    // One frame of input: places the cursor, updates, then clears the key and button edges so that
    // a press counts as new in a single frame while the key itself stays held. An empty cursor
    // means it is outside the window.
    void frame(std::optional<render_toolkit::Vec2> cursor) {
        loop.app.world().get_mut<render_toolkit::Window>(window)->cursor_physical = cursor;
        loop.app.update();
        loop.app.world().resource_mut<render_toolkit::Keys>()->clear_edges();
        loop.app.world().resource_mut<render_toolkit::MouseButtons>()->clear_edges();
    }
    render_toolkit::Keys& keys() { return *loop.app.world().resource_mut<render_toolkit::Keys>(); }
    render_toolkit::MouseButtons& buttons() { return *loop.app.world().resource_mut<render_toolkit::MouseButtons>(); }
    const DesktopDragState& state() { return *loop.app.world().resource<DesktopDragState>(); }
    // Null if that instance holds no PickDrager. Tests that expect no drag therefore accept either
    // null or Idle.
    const PickDrager* drag(size_t i) { return loop.instance(i).data.try_get<PickDrager>(); }
};

TEST_F(DragTest, AControlPressOnEmptySpaceStartsNothing) {
    keys().press(KeyCode::ControlLeft);
    buttons().press(MouseButton::Left);
    // Near the corner of the image, where the ray passes the box and there is no floor to meet
    // either.
    frame(render_toolkit::Vec2{2.0f, 2.0f});
    EXPECT_FALSE(state().dragging);
    EXPECT_FALSE(loop.app.world().resource<PhysDragger>()->target);
    EXPECT_TRUE(drag(0) == nullptr || drag(0)->state == PickDrager::State::Idle);
}

TEST_F(DragTest, APickOnInstanceZeroDragsOnTheScreenPlaneAndAReleaseOutsideEndsIt) {
    keys().press(KeyCode::ControlLeft);
    buttons().press(MouseButton::Left);
    frame(render_toolkit::Vec2{50.0f, 50.0f});
    ASSERT_TRUE(state().dragging);
    // The middle of the picture looks straight down on the box, so the anchor is on its top face
    // at 1.1, not at its centre.
    EXPECT_NEAR(state().anchor[2], 1.1f, 1e-3f);
    ASSERT_NE(drag(0), nullptr);
    EXPECT_EQ(drag(0)->state, PickDrager::State::Dragging);
    EXPECT_TRUE(drag(1) == nullptr || drag(1)->state == PickDrager::State::Idle);  // only instance 0

    // Ten pixels to the right of the press; the camera is not rotated, so this is towards +x in
    // the world.
    frame(render_toolkit::Vec2{60.0f, 50.0f});
    const std::optional<Vec3> target = loop.app.world().resource<PhysDragger>()->target;
    ASSERT_TRUE(target);
    EXPECT_NEAR((*target)[2], state().anchor[2], 1e-4f);  // on the plane through the anchor
    EXPECT_GT((*target)[0], 0.0f);
    EXPECT_EQ(drag(0)->target, *target);
    // The marker: the grabbed point, the target, and the red line between them.
    frame(render_toolkit::Vec2{60.0f, 50.0f});
    // The cursor did not move in this last frame, so the target is unchanged and the line's end
    // can be compared with it exactly.
    const auto* gizmos = loop.app.world().resource<render_toolkit::Gizmos>();
    ASSERT_NE(gizmos, nullptr);
    const auto line = std::find_if(gizmos->lines.begin(), gizmos->lines.end(), [&](const render_toolkit::Line& l) {
        return l.end == *target && l.srgba == std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f};
    });
    ASSERT_NE(line, gizmos->lines.end());
    EXPECT_NEAR(line->start[2], 1.1f, 0.05f) << "from the grabbed point on the box's top";

    // Released with the cursor outside the window: the drag still ends.
    buttons().release(MouseButton::Left);
    frame(std::nullopt);
    EXPECT_FALSE(state().dragging);
    EXPECT_FALSE(loop.app.world().resource<PhysDragger>()->target);
    EXPECT_EQ(drag(0)->state, PickDrager::State::Idle);
}

TEST_F(DragTest, TheCursorIsReadInTheViewportTheCameraDrawsInto) {
    // The camera's image fills a 100 x 100 viewport whose corner is at (40, 30) of the window.
    velor_app::World& w = loop.app.world();
    const velor_app::Entity camera = w.with<render_toolkit::render_utils::SystemCamera>().front();
    w.insert(camera, dazoduda::visual::camera::viewport::WindowCameraOutput{
                         window, korvane_editor::viewport::CameraViewport{40, 30, 100, 100, 0.0f, 1.0f}});
    // The window has to be larger than the image, whose far corner is now at (140, 130).
    w.get_mut<render_toolkit::Window>(window)->physical_width = 200;
    w.get_mut<render_toolkit::Window>(window)->physical_height = 200;
    keys().press(KeyCode::ControlLeft);
    buttons().press(MouseButton::Left);
    // Read against the whole camera image without taking off the viewport's corner, (50, 50) would
    // be the centre and would hit the box. Less the corner it is (50 - 40, 50 - 30) = (10, 20).
    frame(render_toolkit::Vec2{50.0f, 50.0f});  // the image's (10, 20): beside the box
    EXPECT_FALSE(state().dragging);
    // A whole frame with the button up, so that the second press is a new one instead of the first
    // still held.
    buttons().release(MouseButton::Left);
    frame(render_toolkit::Vec2{50.0f, 50.0f});
    buttons().press(MouseButton::Left);
    // (90 - 40, 80 - 30) = (50, 50).
    frame(render_toolkit::Vec2{90.0f, 80.0f});  // the image's centre: on the box
    EXPECT_TRUE(state().dragging);
}

TEST_F(DragTest, ReleasingControlEndsTheDrag) {
    keys().press(KeyCode::ControlLeft);
    buttons().press(MouseButton::Left);
    frame(render_toolkit::Vec2{50.0f, 50.0f});
    ASSERT_TRUE(state().dragging);
    // The mouse button stays down, so the end of the drag can only come from Control.
    keys().release(KeyCode::ControlLeft);
    frame(render_toolkit::Vec2{50.0f, 50.0f});
    EXPECT_FALSE(state().dragging);
}

// A viewer opened again in the same process starts its messages from the
// first id again; its drags must still reach the body.
TEST_F(DragTest, ASecondViewerInTheSameProcessDragsToo) {
    // ::testing::Test leaves TestBody pure virtual, so a fixture made by hand needs an empty one
    // before it can be instantiated.
    struct Second : DragTest {
        void TestBody() override {}
    };
    const auto drag_to = [](DragTest& t, int moves) {
        t.keys().press(KeyCode::ControlLeft);
        t.buttons().press(MouseButton::Left);
        t.frame(render_toolkit::Vec2{50.0f, 50.0f});
        for (int i = 0; i < moves; ++i) t.frame(render_toolkit::Vec2{60.0f, 50.0f});
    };
    // Eight moves here against one in the second viewer: if message ids were remembered across
    // viewers, the second's low ids would look like ones already handled.
    drag_to(*this, 8);
    ASSERT_TRUE(loop.app.world().resource<PhysDragger>()->target);
    Second second;
    // GoogleTest calls SetUp for the tests it runs itself; this object is made inside a test, so
    // the call is made here. The first viewer is still alive and still dragging.
    second.SetUp();
    drag_to(second, 1);
    ASSERT_TRUE(second.state().dragging);
    const std::optional<Vec3> target = second.loop.app.world().resource<PhysDragger>()->target;
    ASSERT_TRUE(target);
    // It is not enough that the second viewer computed a target; its own simulation must have
    // received it.
    EXPECT_EQ(second.drag(0)->target, *target);
}

}  // namespace
