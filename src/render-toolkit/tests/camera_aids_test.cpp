/*
 * Tests the wheel and focus aids around a PanOrbitCamera by running whole headless frames. A test
 * sets keys, wheel or interface state, calls frame(), and then reads the projection's field of
 * view or the controller's radius and targets. The wheel tests check both outputs, because one
 * wheel movement may change the field of view or the zoom but not both.
 */
#include "render_toolkit/driver/camera_aids.hpp"

#include <gtest/gtest.h>

#include "headless_app.hpp"
#include "render_toolkit/scene_selection.hpp"

namespace render_toolkit::driver {
namespace {

using testing::HeadlessApp;
using velor_app::Entity;

struct AidsApp : HeadlessApp {
    Entity camera;
    AidsApp() {
        app.add_plugin(std::make_unique<CameraInputPlugin>());
        app.add_plugin(std::make_unique<PanOrbitCameraWrapperPlugin>());
        app.add_plugin(std::make_unique<MouseWheelFovPlugin>());
        app.add_plugin(std::make_unique<AutoFocusPlugin>());
        // The camera is spawned after the plugins are added, and one frame runs before a test
        // reads its starting values.
        camera = spawn_camera();
        frame();
    }
    // Radians to degrees. std::get throws if the camera's projection is not a perspective one.
    float fov_degrees() { return std::get<PerspectiveProjection>(*world().get<Projection>(camera)).fov * 57.29578f; }
    PanOrbitCamera& controller() { return *world().get_mut<PanOrbitCamera>(camera); }
};

TEST(MouseWheelFov, CtrlWheelNarrowsTwoDegreesPerUnitWithinTheRange) {
    AidsApp a;
    const float start = a.fov_degrees();
    a.keys().press(KeyCode::ControlLeft);
    // Three units at two degrees each narrow the view by 6 degrees.
    a.wheel(3.0f);
    a.frame();
    EXPECT_NEAR(a.fov_degrees(), start - 6.0f, 1e-3f);
    EXPECT_FLOAT_EQ(*a.controller().radius, 5.0f);  // the controller's zoom was muted
    EXPECT_FLOAT_EQ(a.controller().zoom_sensitivity, 1.0f);  // and restored after it ran
    // Unclamped, 100 units would take off 200 degrees; the result stops at 10. The opposite turn
    // below stops at 120.
    a.wheel(100.0f);
    a.frame();
    EXPECT_NEAR(a.fov_degrees(), 10.0f, 1e-3f);
    a.wheel(-1000.0f);
    a.frame();
    EXPECT_NEAR(a.fov_degrees(), 120.0f, 1e-3f);
    // A NaN wheel value must leave the angle as it was, since a NaN once stored would spread
    // through later sums.
    a.wheel(NAN);
    a.frame();
    EXPECT_NEAR(a.fov_degrees(), 120.0f, 1e-3f);

    a.keys().release(KeyCode::ControlLeft);  // plain wheel zooms again
    a.wheel(1.0f);
    a.frame();
    EXPECT_LT(*a.controller().radius, 5.0f);
    EXPECT_NEAR(a.fov_degrees(), 120.0f, 1e-3f);
}

TEST(MouseWheelFov, WheelOverThePanelMutesTheZoomAndKeepsTheFov) {
    AidsApp a;
    a.world().insert_resource(UiContext{true, true, false, false, std::nullopt});
    const float start = a.fov_degrees();
    a.wheel(2.0f);
    a.frame();
    EXPECT_FLOAT_EQ(*a.controller().radius, 5.0f);
    EXPECT_FLOAT_EQ(a.fov_degrees(), start);
    EXPECT_FLOAT_EQ(a.controller().zoom_sensitivity, 1.0f);
}

TEST(AutoFocus, FFocusesTheSelection) {
    struct Case {
        std::vector<Vec3> selected;
        Vec3 focus;
        float radius;
    };
    const Case cases[] = {
        {{Vec3{{0.0f, 0.0f, 0.0f}}, Vec3{{4.0f, 0.0f, 0.0f}}}, Vec3{{2.0f, 0.0f, 0.0f}}, 4.0f},
        {{Vec3{{1.0f, 2.0f, 3.0f}}}, Vec3{{1.0f, 2.0f, 3.0f}}, 1.0f},
    };
    for (const Case& c : cases) {
        // A new app for each case, so selections from the previous one don't count. Points at x =
        // 0 and x = 4 expect focus 2 and radius 4; a single point has no extent and expects radius
        // 1.
        AidsApp a;
        for (const Vec3& p : c.selected) a.world().spawn_with(ScenePickSelection{true}, Transform{p});
        // Unselected and far away: if it were counted, the focus would move well off the expected
        // point.
        a.world().spawn_with(ScenePickSelection{false}, Transform{Vec3{{50.0f, 0.0f, 0.0f}}});
        a.keys().press(KeyCode::F);
        a.frame();
        for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(a.controller().target_focus[i], c.focus[i]);
        EXPECT_FLOAT_EQ(a.controller().target_radius, c.radius);
    }
}

TEST(AutoFocus, HeldFOrKeyboardTakenByTheInterfaceDoesNothing) {
    AidsApp a;
    a.world().spawn_with(ScenePickSelection{true}, Transform{Vec3{{3.0f, 0.0f, 0.0f}}});
    a.world().insert_resource(UiContext{false, false, false, true, std::nullopt});
    a.keys().press(KeyCode::F);
    a.frame();
    EXPECT_FLOAT_EQ(a.controller().target_focus[0], 0.0f);
    a.world().resource_mut<UiContext>()->wants_keyboard = false;
    // The interface no longer holds the keyboard, so only the missing new key press keeps the
    // focus at 0 instead of 3.
    a.frame();  // F still held, not pressed this frame
    EXPECT_FLOAT_EQ(a.controller().target_focus[0], 0.0f);
}

TEST(CameraAutoFocus, SetsTheFirstControllersTargets) {
    AidsApp a;
    // Applied straight to the world with no frame after it, so the targets are checked, not the
    // camera's movement towards them.
    CameraAutoFocus{Vec3{{1.0f, 1.0f, 1.0f}}, 3.0f}.apply(a.world());
    EXPECT_FLOAT_EQ(a.controller().target_radius, 3.0f);
    EXPECT_FLOAT_EQ(a.controller().target_focus[1], 1.0f);
}

}  // namespace
}  // namespace render_toolkit::driver
