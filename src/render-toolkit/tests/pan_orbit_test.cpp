/*
 * Checks the orbit camera from its arithmetic up to its behaviour in a running app. The first
 * tests call apply_orbit_transform, pan and orbit directly with hand-made cameras, windows and
 * keys, and compare with angles and distances worked out on paper. The drag tests feed cursor,
 * button and key input to an app and read the mouse state and the controller after each frame, so
 * the order of input and frame calls matters. The rest covers how navigation settings reach a
 * controller and which camera the controller's own input drives.
 */
#include "render_toolkit/driver/pan_orbit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "headless_app.hpp"
#include "render_toolkit/driver/pan_orbit_controller.hpp"

namespace render_toolkit::driver {
namespace {

using testing::HeadlessApp;
using velor_app::Entity;

constexpr float kPi = std::numbers::pi_v<float>;

void expect_vec(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

TEST(ApplyOrbitTransform, YawPitchZeroRadiusFiveSitsOnPlusZ) {
    Transform t;
    // Starts from a scale other than one to show that the whole transform is rewritten, scale
    // included.
    t.scale = Vec3{{2.0f, 2.0f, 2.0f}};
    Projection p = PerspectiveProjection{};
    apply_orbit_transform(Vec3::zero(), {Vec3::unit(0), Vec3::unit(1), Vec3::unit(2)}, t, p, 0.0f, 0.0f, 5.0f);
    expect_vec(t.translation, Vec3{{0.0f, 0.0f, 5.0f}});
    EXPECT_FLOAT_EQ(t.rotation.w, 1.0f);
    EXPECT_FLOAT_EQ(t.rotation.x * t.rotation.x + t.rotation.y * t.rotation.y + t.rotation.z * t.rotation.z, 0.0f);
    expect_vec(t.scale, Vec3{{1.0f, 1.0f, 1.0f}});
}

TEST(ApplyOrbitTransform, YawAndPitchTurnAboutTheFocusAndOrthographicSitsMidDepth) {
    Transform t;
    Projection p = PerspectiveProjection{};
    const Vec3 focus{{1.0f, 2.0f, 3.0f}};
    // At yaw 90 degrees the radius of 2 is added along X: 1 + 2 = 3, with y and z kept from the
    // focus.
    apply_orbit_transform(focus, {Vec3::unit(0), Vec3::unit(1), Vec3::unit(2)}, t, p, kPi / 2.0f, 0.0f, 2.0f);
    expect_vec(t.translation, Vec3{{3.0f, 2.0f, 3.0f}});  // a quarter turn about +Y takes +Z to +X
    apply_orbit_transform(focus, {Vec3::unit(0), Vec3::unit(1), Vec3::unit(2)}, t, p, 0.0f, kPi / 2.0f, 2.0f);
    expect_vec(t.translation, Vec3{{1.0f, 4.0f, 3.0f}});  // positive pitch lifts the camera above the focus

    // The near plane at 2 and the far plane at 10 put the camera at (2 + 10) / 2 = 6 from the
    // focus. The radius of 7 does not move it but becomes the projection's scale, which is how
    // zooming works without perspective.
    Projection ortho = OrthographicProjection{1.0f, 2.0f, 2.0f, 2.0f, 10.0f};
    apply_orbit_transform(Vec3::zero(), {Vec3::unit(0), Vec3::unit(1), Vec3::unit(2)}, t, ortho, 0.0f, 0.0f, 7.0f);
    EXPECT_FLOAT_EQ(std::get<OrthographicProjection>(ortho).scale, 7.0f);
    expect_vec(t.translation, Vec3{{0.0f, 0.0f, 6.0f}});
}

// One row of the key flight table: keys held together, the mode, the camera's pitch and the target
// focus after a single call of pan from a focus at the origin.
struct KeyFlightCase {
    const char* name;
    std::vector<KeyCode> keys;
    NavigationMode mode;
    float pitch;  // of the camera, radians (positive looks down at the focus)
    Vec3 expected;
};

class KeyFlight : public ::testing::TestWithParam<KeyFlightCase> {};

TEST_P(KeyFlight, MovesTheFocusByTheKeySpeedPerFrame) {
    const KeyFlightCase& c = GetParam();
    PanOrbitCamera controller;
    controller.pitch = c.pitch;
    Transform transform;
    Projection projection = PerspectiveProjection{};
    // Puts the camera where the controller's pitch says, so that transform and controller agree
    // before the keys are read.
    apply_orbit_transform(Vec3::zero(), controller.axis, transform, projection, 0.0f, c.pitch, 5.0f);
    Keys keys;
    for (KeyCode k : c.keys) keys.press(k);
    NavigateSettings settings;
    settings.navigation_mode = c.mode;
    const Camera camera{true, RenderTargetInfo{800, 600, 1.0f, std::nullopt}};
    // The mouse delta of 30, 40 is passed on purpose: none of the expected vectors contains any of
    // it, so held flight keys must take the place of the drag. The call also has to report true
    // when W and S cancel out.
    ASSERT_TRUE(pan(controller, transform, projection, camera, keys, settings, false, nullptr, 30.0f, 40.0f));
    expect_vec(controller.target_focus, c.expected);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(controller.target_focus[i]));
}

// At this pitch the view direction is (0, -0.707, -0.707), so a step of 0.1 along it is about
// 0.0707 down and 0.0707 forward.
const float kDown = kPi / 4.0f;
const float kHalfSqrt2 = std::sqrt(0.5f);

// The plain step is 0.1 and Shift doubles it to 0.2. In orbit mode W follows the view and sinks
// with the pitch; in fly mode W stays level and E and Q move along the up axis, whatever the
// pitch.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFlight,
    ::testing::Values(
        KeyFlightCase{"WithSCancels", {KeyCode::W, KeyCode::S}, NavigationMode::Orbit, 0.0f, Vec3::zero()},
        KeyFlightCase{"ShiftWFast", {KeyCode::W, KeyCode::ShiftLeft}, NavigationMode::Orbit, 0.0f,
                      Vec3{{0.0f, 0.0f, -0.2f}}},
        KeyFlightCase{"DRight", {KeyCode::D}, NavigationMode::Orbit, 0.0f, Vec3{{0.1f, 0.0f, 0.0f}}},
        KeyFlightCase{"OrbitWAlongView", {KeyCode::W}, NavigationMode::Orbit, kDown,
                      Vec3{{0.0f, -0.1f * kHalfSqrt2, -0.1f * kHalfSqrt2}}},
        KeyFlightCase{"FlyWHorizontal", {KeyCode::W}, NavigationMode::Fly, kDown, Vec3{{0.0f, 0.0f, -0.1f}}},
        KeyFlightCase{"FlyEUp", {KeyCode::E}, NavigationMode::Fly, kDown, Vec3{{0.0f, 0.1f, 0.0f}}},
        KeyFlightCase{"FlyQDown", {KeyCode::Q}, NavigationMode::Fly, kDown, Vec3{{0.0f, -0.1f, 0.0f}}},
        // Straight down the up axis: no horizontal right, axis 0 stands in.
        KeyFlightCase{"FlyDLookingDown", {KeyCode::D}, NavigationMode::Fly, kPi / 2.0f, Vec3{{0.1f, 0.0f, 0.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pan, KeyboardBlockedPansAndTheMoveScalesWithTheRadius) {
    // Runs one pan with W held and a drag of 10 to the right, on a fresh controller each time, so
    // the two radii do not influence each other.
    auto pan_at = [](float radius, bool blocked) {
        PanOrbitCamera c;
        c.radius = radius;
        Transform t;
        Keys keys;
        keys.press(KeyCode::W);
        const Camera camera{true, RenderTargetInfo{800, 600, 1.0f, std::nullopt}};
        // Vertical field of view 0.8, aspect 4:3; their product is the horizontal factor in the
        // expected value below.
        const Projection p = PerspectiveProjection{0.8f, 800.0f / 600.0f, 0.1f, 100.0f};
        pan(c, t, p, camera, keys, NavigateSettings{}, blocked, nullptr, 10.0f, 0.0f);
        return c.target_focus;
    };
    const Vec3 near = pan_at(2.0f, true), far = pan_at(4.0f, true);
    // Worked out: 10 * 0.8 * 1.3333 / 800 * 2 is about 0.0267, negative for a drag to the right.
    // At radius 4 it is about 0.0533, so the scene keeps pace with the cursor at any distance.
    EXPECT_NEAR(near[0], -10.0f * 0.8f * (800.0f / 600.0f) / 800.0f * 2.0f, 1e-6f);  // drag right moves focus left
    EXPECT_NEAR(far[0], 2.0f * near[0], 1e-6f);
    EXPECT_FLOAT_EQ(near[2], 0.0f);  // W ignored while the keyboard is blocked
}

TEST(Pan, WithoutRenderTargetDoesNothingAndDrawsNoMarker) {
    PanOrbitCamera c;
    Transform t;
    Gizmos gizmos;
    // A default camera has no render target and so no size to measure the drag against. The delta
    // is not zero, so the early return is what keeps the controller and the gizmos untouched.
    EXPECT_FALSE(pan(c, t, PerspectiveProjection{}, Camera{}, Keys{}, NavigateSettings{}, false, &gizmos, 5.0f, 5.0f));
    EXPECT_FALSE(c.force_update);
    EXPECT_TRUE(gizmos.spheres.empty());
}

TEST(Orbit, TurningDirectionsAndUpsideDown) {
    const Window window{800, 600, 2.0f, std::nullopt, std::nullopt};  // 400x300 logical
    PanOrbitCamera c;
    Transform t;
    orbit(window, c, t, false, 40.0f, 30.0f);
    // The full logical width is a whole turn and the full height half a turn: 40 of 400 gives
    // about -0.628, 30 of 300 about 0.314. Using the physical 800x600 would halve both.
    EXPECT_FLOAT_EQ(c.target_yaw, -40.0f / 400.0f * kPi * 2.0f);  // right: the camera circles left
    EXPECT_FLOAT_EQ(c.target_pitch, 30.0f / 300.0f * kPi);        // down: looks further down
    EXPECT_TRUE(c.force_update);

    PanOrbitCamera flipped;
    // Upside down, the sign of the yaw is reversed while its size stays the same.
    flipped.is_upside_down = true;
    orbit(window, flipped, t, false, 40.0f, 0.0f);
    EXPECT_FLOAT_EQ(flipped.target_yaw, 40.0f / 400.0f * kPi * 2.0f);

    PanOrbitCamera fly;
    // With the fly flag set the camera stays put and the focus moves instead, kept one radius
    // ahead along the view.
    fly.radius = 2.0f;
    Transform at;
    at.translation = Vec3{{1.0f, 2.0f, 3.0f}};
    orbit(window, fly, at, true, 40.0f, 0.0f);
    EXPECT_GT(*fly.yaw, 0.0f);  // right turns the view left in fly mode
    // The current and the target yaw are written together, which leaves no gap between them to be
    // closed later.
    EXPECT_EQ(fly.target_yaw, *fly.yaw);
    expect_vec(at.translation, Vec3{{1.0f, 2.0f, 3.0f}});
    // The camera looks along its local -Z, so the focus is the position minus the rotated (0, 0,
    // radius).
    expect_vec(fly.target_focus, at.translation - rotate(at.rotation, Vec3{{0.0f, 0.0f, 2.0f}}));
    // The view direction swung toward −X: a left turn.
    EXPECT_LT(rotate(at.rotation, Vec3{{0.0f, 0.0f, -1.0f}})[0], 0.0f);
}

// --- the drag state machine through the app
struct DragApp : HeadlessApp {
    Entity camera;
    // The frame at the end lets the plug-ins set up the controller before a test gives any input;
    // the navigation settings are no longer dirty after it.
    DragApp() {
        app.add_plugin(std::make_unique<CameraInputPlugin>());
        app.add_plugin(std::make_unique<PanOrbitCameraWrapperPlugin>());
        camera = spawn_camera();
        frame();
    }
    // The drag state lives in one resource. An empty last_cursor_pos means that no drag is
    // running, which is what most tests below look at.
    const CameraMouseState& mouse() { return *world().resource<CameraMouseState>(); }
    PanOrbitCamera& controller() { return *world().get_mut<PanOrbitCamera>(camera); }
    const Transform& transform() { return *world().get<Transform>(camera); }
};

TEST(Drag, BothButtonsInOneFrameOrbitAndALeftPressDuringARightDragIsIgnored) {
    DragApp d;
    d.buttons().press(MouseButton::Left);
    d.buttons().press(MouseButton::Right);
    d.frame();
    // When both buttons go down in the same frame, the left one wins and the drag orbits.
    EXPECT_EQ(d.mouse().drag_button, MouseButton::Left);

    DragApp r;
    r.buttons().press(MouseButton::Right);
    r.frame();
    ASSERT_EQ(r.mouse().drag_button, MouseButton::Right);
    // A second press must not take over: switching button in mid-drag would turn a pan into an
    // orbit.
    r.buttons().press(MouseButton::Left);
    r.frame();
    EXPECT_EQ(r.mouse().drag_button, MouseButton::Right);
    r.buttons().release(MouseButton::Left);  // the other button's release keeps the drag
    r.frame();
    EXPECT_EQ(r.mouse().drag_button, MouseButton::Right);
    r.buttons().release(MouseButton::Right);
    r.frame();
    EXPECT_FALSE(r.mouse().last_cursor_pos.has_value());
}

TEST(Drag, LeavingTheWindowEndsTheDragAndComingBackNeedsANewPress) {
    DragApp d;
    d.buttons().press(MouseButton::Left);
    d.frame();
    d.cursor(800.0f, 300.0f);  // x = width is outside
    d.frame();
    EXPECT_FALSE(d.mouse().last_cursor_pos.has_value());
    // Taken after the drag has ended, so any later change would come from the cursor's return. The
    // left button has not been released in between, and holding it is not enough to start again.
    const float yaw = d.controller().target_yaw;
    d.cursor(500.0f, 300.0f);
    d.frame();
    EXPECT_FALSE(d.mouse().last_cursor_pos.has_value());
    EXPECT_EQ(d.controller().target_yaw, yaw);
}

TEST(Drag, NanCursorMovesNothing) {
    DragApp d;
    d.buttons().press(MouseButton::Left);
    d.frame();
    const Transform before = d.transform();
    // A NaN position must end the drag rather than enter the angles, since a NaN in the yaw or the
    // focus would stay in every value worked out from it.
    d.cursor(NAN, 300.0f);
    d.frame();
    EXPECT_FALSE(d.mouse().last_cursor_pos.has_value());
    expect_vec(d.transform().translation, before.translation);
}

TEST(Drag, CtrlClickStartsNoDrag) {
    DragApp d;
    // Control is held before the press arrives, so the same frame sees both.
    d.keys().press(KeyCode::ControlLeft);
    d.buttons().press(MouseButton::Left);
    d.frame();
    EXPECT_FALSE(d.mouse().last_cursor_pos.has_value());
}

TEST(Drag, LeftDragLandsWhereApplyOrbitTransformPutsTheExpectedYawAndPitch) {
    DragApp d;
    d.buttons().press(MouseButton::Left);
    d.frame();
    d.cursor(500.0f, 360.0f);  // 100 right, 60 down
    d.frame();
    // 100 of 800 is an eighth of a turn, -45 degrees; below, 60 of 600 is a tenth of a half turn,
    // 18 degrees.
    const float yaw = -100.0f / 800.0f * kPi * 2.0f;
    const float pitch = 60.0f / 600.0f * kPi;
    Transform expected;
    Projection projection = PerspectiveProjection{};
    // The expected transform comes from the same function the unit tests above pin down, so this
    // test is about the way from cursor to angles and not about the placement itself.
    apply_orbit_transform(Vec3::zero(), d.controller().axis, expected, projection, yaw, pitch, 5.0f);
    expect_vec(d.transform().translation, expected.translation);
    EXPECT_NEAR(d.transform().rotation.y, expected.rotation.y, 1e-6f);
    EXPECT_NEAR(d.transform().rotation.x, expected.rotation.x, 1e-6f);
    // A drag to the right circles the camera to the left (towards −X).
    EXPECT_LT(d.transform().translation[0], 0.0f);
}

TEST(Drag, FlyModeTurnsInPlace) {
    DragApp d;
    d.world().resource_mut<NavigateSettings>()->navigation_mode = NavigationMode::Fly;
    d.frame();
    const Vec3 position = d.transform().translation;
    d.buttons().press(MouseButton::Left);
    d.frame();
    d.cursor(520.0f, 340.0f);
    d.frame();
    // One more frame with the cursor at rest: the position has to hold after the drag's own frame
    // as well.
    d.frame();
    expect_vec(d.transform().translation, position, 1e-4f);
    // The focus has swung round the camera but is still 5 away from it. The rotation check that
    // follows rules out that nothing happened at all.
    EXPECT_NEAR(korvane_math::norm(d.controller().focus - position), 5.0f, 1e-4f);
    EXPECT_GT(std::fabs(d.transform().rotation.y), 0.01f);
}

TEST(Drag, RightDragWithWHeldFliesUnlessTheInterfaceHasTheKeyboard) {
    DragApp d;
    d.buttons().press(MouseButton::Right);
    d.keys().press(KeyCode::W);
    d.frame();
    // One frame is enough, since the press starts the drag and the held W moves the focus by a
    // step of 0.1 in that same frame.
    EXPECT_NEAR(d.controller().target_focus[2], -0.1f, 1e-6f);  // flew, mouse delta ignored

    DragApp blocked;
    // Publishes a context in which the interface wants the keyboard but not the pointer, so the
    // drag goes on while W is ignored.
    blocked.world().insert_resource(UiContext{false, false, false, true, std::nullopt});
    blocked.buttons().press(MouseButton::Right);
    blocked.keys().press(KeyCode::W);
    blocked.frame();
    blocked.cursor(450.0f, 300.0f);
    blocked.frame();
    EXPECT_FLOAT_EQ(blocked.controller().target_focus[2], 0.0f);
    EXPECT_LT(blocked.controller().target_focus[0], 0.0f);  // panned instead
    // The pan also draws its sphere marker, which the call with no render target above did not.
    EXPECT_FALSE(blocked.world().resource<Gizmos>()->spheres.empty());
}

TEST(CameraOptions, SpeedsReachTheOneControllerAndItsOwnOrbitNeedsF12) {
    DragApp d;
    const PanOrbitCamera& c = d.controller();
    EXPECT_FALSE(d.world().resource<NavigateSettings>()->dirty);
    // With both modifiers on F12 the controller's own mouse handling rests until that key is held,
    // so a plain drag is not applied twice.
    EXPECT_EQ(c.modifier_orbit, KeyCode::F12);
    EXPECT_EQ(c.modifier_pan, KeyCode::F12);
    EXPECT_TRUE(c.allow_upside_down);

    d.world().resource_mut<NavigateSettings>()->orbit_speed = 3.0f;
    d.world().resource_mut<NavigateSettings>()->dirty = true;
    // A second controller: speeds are not copied and dirty stays.
    const Entity other = d.spawn_camera();
    d.frame();
    // With two controllers there is no single one to receive the settings. The flag stays set, so
    // the change is not lost and is applied once one of them is gone.
    EXPECT_TRUE(d.world().resource<NavigateSettings>()->dirty);
    EXPECT_FLOAT_EQ(d.controller().orbit_sensitivity, 1.0f);
    d.world().despawn(other);
    d.frame();
    EXPECT_FALSE(d.world().resource<NavigateSettings>()->dirty);
    EXPECT_FLOAT_EQ(d.controller().orbit_sensitivity, 3.0f);

    // A controller whose orbit modifier was set keeps its modifiers.
    d.world().get_mut<PanOrbitCamera>(d.camera)->modifier_orbit = KeyCode::ShiftLeft;
    // Clearing the pan modifier as well shows that the orbit modifier decides for both: this one
    // is not put back to F12 either.
    d.world().get_mut<PanOrbitCamera>(d.camera)->modifier_pan.reset();
    // Without the flag the settings would not be applied at all and the checks below would prove
    // nothing.
    d.world().resource_mut<NavigateSettings>()->dirty = true;
    d.frame();
    EXPECT_EQ(d.controller().modifier_orbit, KeyCode::ShiftLeft);
    EXPECT_FALSE(d.controller().modifier_pan.has_value());
}

TEST(CameraOptions, AddingAControllerSetsDirty) {
    DragApp d;
    ASSERT_FALSE(d.world().resource<NavigateSettings>()->dirty);
    // Removing and inserting gives the entity a newly added controller with default modifiers,
    // while the settings themselves have not changed.
    d.world().remove<PanOrbitCamera>(d.camera);
    d.world().insert(d.camera, PanOrbitCamera{});
    d.frame();
    // Marked in pre-update and applied in the same frame's update.
    EXPECT_EQ(d.controller().modifier_orbit, KeyCode::F12);
}

// The controller's own mouse input goes to the camera its active-camera
// record names once the record is manual, measured against its viewport.
TEST(PanOrbitController, AManualRecordDrivesOnlyItsCameraAgainstItsViewport) {
    // Each row says how the active-camera record is filled in and which of the two cameras must
    // react to the same input.
    struct Case {
        const char* name;
        bool manual;
        bool name_first;                    // the record names the first camera
        std::optional<Vec2> viewport_size;  // logical
        bool first_moves, second_moves;
        float first_yaw;  // after a 100-point drag to the right
    };
    // Against the window, 100 of 800 gives -45 degrees. Against a viewport 200 wide the same drag
    // is half a turn, -pi.
    const float window_yaw = -100.0f / 800.0f * 2.0f * kPi;
    const Case cases[] = {
        {"chooses by itself", false, true, std::nullopt, true, true, window_yaw},
        {"named camera, window size", true, true, std::nullopt, true, false, window_yaw},
        {"named camera, its viewport", true, true, Vec2{200.0f, 100.0f}, true, false, -kPi},
        {"no camera", true, false, std::nullopt, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessApp h;
        // Only the controller's plug-in is added, so its modifiers are not moved to F12 and a
        // plain left drag reaches it.
        h.app.add_plugin(std::make_unique<PanOrbitCameraPlugin>());
        const Entity first = h.spawn_camera(5.0f);
        const Entity second = h.spawn_camera(5.0f);
        ActiveCameraData& record = *h.world().resource_mut<ActiveCameraData>();
        record.manual = c.manual;
        if (c.name_first) record.entity = first;
        record.viewport_size = c.viewport_size;
        // Lets both controllers initialise before the wheel and the drag arrive, so these count as
        // changes from radius 5 and yaw 0.
        h.frame();
        h.wheel(1.0f);
        h.buttons().press(MouseButton::Left);
        h.cursor(500.0f, 300.0f);
        h.frame();
        const PanOrbitCamera& a = *h.world().get<PanOrbitCamera>(first);
        const PanOrbitCamera& b = *h.world().get<PanOrbitCamera>(second);
        // Scrolling in shrinks the target radius, which shows for each camera whether input
        // reached it at all.
        EXPECT_EQ(a.target_radius < 5.0f, c.first_moves);
        EXPECT_EQ(b.target_radius < 5.0f, c.second_moves);
        EXPECT_NEAR(a.target_yaw, c.first_yaw, 1e-5f);
    }
}

}  // namespace
}  // namespace render_toolkit::driver
