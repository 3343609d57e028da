// The camera commands over a spawned scene with two window cameras and the
// system camera.

#include <gtest/gtest.h>

#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"

namespace {

using dazoduda::render::MainCameraIndex;
using dazoduda::render::RenderWorld;
using dazoduda::render::SceneCameraIndex;
using dazoduda::render::SystemCameraIndex;
using render_toolkit::driver::ViewportCameraBinding;

// Members are initialised from top to bottom: the loop has to exist before the world reference
// into its app, and the world before the system camera is spawned into it. The system camera
// starts active and the scene cameras inactive, the state the tests below measure against.
struct Cameras {
    dazoduda_test::HeadlessLoop loop{dazoduda_test::loaded(dazoduda_test::kFallingSphere), 1};
    velor_app::World& world = loop.app.world();
    velor_app::Entity system = world.spawn_with(render_toolkit::Camera{true, std::nullopt},
                                                dazoduda::render::CameraEnabled{}, dazoduda::render::SystemCamera{},
                                                render_toolkit::WindowCamera{});
    std::vector<velor_app::Entity> scene_cameras;

    // Both scene cameras start enabled but inactive, so a camera that turns active later was
    // turned on by a command. Their position in the list is the camera number of the index:
    // SceneCameraIndex{0, 1} is scene_cameras[1].
    Cameras() {
        for (int c = 0; c < 2; ++c) {
            scene_cameras.push_back(world.spawn_with(render_toolkit::Camera{false, std::nullopt},
                                                     dazoduda::render::CameraEnabled{}, render_toolkit::WindowCamera{}));
        }
        // The loaded scene must already be in RenderWorld here, because its entity carries the
        // camera list that the commands look cameras up in.
        world.insert(world.resource<RenderWorld>()->scenes[0],
                     dazoduda::scene::SceneVisualization{{}, scene_cameras, {}, world.spawn(), 0});
    }
    bool active(velor_app::Entity camera) { return world.get<render_toolkit::Camera>(camera)->is_active; }
    // Reads through the resource on each call, so it needs RenderWorld to be present.
    MainCameraIndex main() { return world.resource<RenderWorld>()->main_camera; }
};

TEST(CameraCommands, SwitchingToASceneCameraAndBackLeavesOnlyTheMainOneRendering) {
    Cameras t;
    using render_toolkit::render_utils::CameraRenderModeStatus;
    // A status other than the default goes in first. The comparison with a default-constructed one
    // after the switch then shows a reset and not just an untouched value.
    t.world.insert_resource(CameraRenderModeStatus{render_toolkit::render_utils::kResolveColorful,
                                                   render_toolkit::render_utils::kModeSegmentation});
    ASSERT_TRUE(dazoduda::render::switch_main_camera(t.world, SceneCameraIndex{0, 1}));
    EXPECT_EQ(*t.world.resource<CameraRenderModeStatus>(), CameraRenderModeStatus{})
        << "the free camera's display mode back to colour";
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(t.main(), (MainCameraIndex{SceneCameraIndex{0, 1}}));
    EXPECT_TRUE(t.active(t.scene_cameras[1]));
    EXPECT_FALSE(t.active(t.system));
    // The current camera is the main one, so going back turns the scene camera off.
    ASSERT_TRUE(dazoduda::render::switch_main_camera(t.world, SystemCameraIndex{}));
    EXPECT_EQ(t.main(), (MainCameraIndex{SystemCameraIndex{}}));
    EXPECT_FALSE(t.active(t.scene_cameras[1]));
    EXPECT_TRUE(t.active(t.system));
}

// Two bounds are tried: camera 3 in a scene with two cameras, and scene 1 where there is one
// scene.
TEST(CameraCommands, AnIndexOutsideTheListsFailsAndChangesNothing) {
    Cameras t;
    auto switched = dazoduda::render::switch_main_camera(t.world, SceneCameraIndex{0, 3});
    ASSERT_FALSE(switched);
    // The counts in the text come from the fixture, so another scene or camera there changes this
    // string.
    EXPECT_EQ(switched.error(), "camera 3 of scene 0 is out of range: 1 scenes, 2 cameras");
    EXPECT_FALSE(dazoduda::render::change_camera_state(t.world, SceneCameraIndex{1, 0}, false));
    EXPECT_EQ(t.main(), (MainCameraIndex{SystemCameraIndex{}}));
    EXPECT_TRUE(t.active(t.system));
    EXPECT_FALSE(t.active(t.scene_cameras[0]));
    // The failed call asked to disable camera 0 of scene 1. Camera 0 of scene 0 staying enabled
    // shows that a bad scene number doesn't fall back to the first scene.
    EXPECT_TRUE(t.world.get<dazoduda::render::CameraEnabled>(t.scene_cameras[0])->enabled);
}

TEST(CameraCommands, WithAnActiveViewportTheViewportIsRebound) {
    using namespace render_toolkit::driver;
    Cameras t;
    // The viewport owns the input and is bound to the system camera in Free form. The switch
    // replaces that with a Direct binding and leaves main_camera and the system camera's active
    // flag alone.
    const velor_app::Entity viewport =
        t.world.spawn_with(ViewportState{}, ViewActive{}, ViewInputOwner{},
                           ViewportCameraBinding{ViewportCameraBinding::Free{t.system}});
    ASSERT_TRUE(dazoduda::render::switch_main_camera(t.world, SceneCameraIndex{0, 0}));
    const auto* binding = std::get_if<ViewportCameraBinding::Direct>(&t.world.get<ViewportCameraBinding>(viewport)->value);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->camera, t.scene_cameras[0]);
    EXPECT_EQ(t.main(), (MainCameraIndex{SystemCameraIndex{}})) << "the main camera stays";
    EXPECT_TRUE(t.active(t.system));
}

// While no viewport owns the input, a window's only drawn viewport is rebound; with two drawn and
// neither owning it, none is, and the main camera switches.
TEST(CameraCommands, TheOnlyDrawnViewportIsReboundWhileNoViewportOwnsTheInput) {
    using namespace render_toolkit::driver;
    // The two outcomes exclude each other: either the first viewport gets the Direct binding, or
    // the main camera becomes scene camera 0.
    struct Case {
        const char* name;
        int drawn_viewports;
        bool other_view_owns_input;
        bool rebound;
    };
    // In the last case the input owner has no ViewportState, so it is no viewport and the single
    // drawn one is still rebound.
    for (const Case& c : {Case{"one drawn", 1, false, true}, Case{"two drawn", 2, false, false},
                          Case{"a panel owns the input", 1, true, true}}) {
        Cameras t;
        std::vector<velor_app::Entity> viewports;
        for (int v = 0; v < c.drawn_viewports; ++v) {
            viewports.push_back(t.world.spawn_with(ViewportState{}, ViewActive{},
                                                   ViewportCameraBinding{ViewportCameraBinding::Free{t.system}}));
        }
        if (c.other_view_owns_input) t.world.spawn_with(ViewActive{}, ViewInputOwner{});
        ASSERT_TRUE(dazoduda::render::switch_main_camera(t.world, SceneCameraIndex{0, 0})) << c.name;
        const auto* binding =
            std::get_if<ViewportCameraBinding::Direct>(&t.world.get<ViewportCameraBinding>(viewports[0])->value);
        EXPECT_EQ(binding != nullptr, c.rebound) << c.name;
        const MainCameraIndex expected =
            c.rebound ? MainCameraIndex{SystemCameraIndex{}} : MainCameraIndex{SceneCameraIndex{0, 0}};
        EXPECT_EQ(t.main(), expected) << c.name;
    }
}

TEST(CameraCommands, AWindowCameraRendersOnlyAsTheMainCamera) {
    Cameras t;
    // Set by hand, bypassing the commands, so that the disabling call has an active camera to turn
    // off.
    t.world.get_mut<render_toolkit::Camera>(t.scene_cameras[0])->is_active = true;
    ASSERT_TRUE(dazoduda::render::change_camera_state(t.world, SceneCameraIndex{0, 0}, false));
    EXPECT_FALSE(t.active(t.scene_cameras[0]));
    // Enabling permits rendering but doesn't start it: the system camera is still the main one, so
    // this camera stays inactive.
    ASSERT_TRUE(dazoduda::render::change_camera_state(t.world, SceneCameraIndex{0, 0}, true));
    EXPECT_FALSE(t.active(t.scene_cameras[0])) << "not the main camera";
    ASSERT_TRUE(dazoduda::render::switch_main_camera(t.world, SceneCameraIndex{0, 0}));
    ASSERT_TRUE(dazoduda::render::change_camera_state(t.world, SceneCameraIndex{0, 0}, true));
    EXPECT_TRUE(t.active(t.scene_cameras[0]));
    // The system camera is no longer the main one here, and its enabled flag still follows the
    // call.
    dazoduda::render::change_system_camera_state(t.world, false);
    EXPECT_FALSE(t.world.get<dazoduda::render::CameraEnabled>(t.system)->enabled);
}

// A refused camera is not an error to the caller: the switch returns success, logs one warning and
// keeps the main camera. Success alone therefore doesn't prove that the camera changed.
TEST(CameraCommands, ACameraThatIsNoWindowCameraIsRefusedWithAWarning) {
    Cameras t;
    t.world.remove<render_toolkit::WindowCamera>(t.scene_cameras[1]);
    velor_log_test::LogCapture log{std::string(dazoduda::render::kLogTarget)};
    ASSERT_TRUE(dazoduda::render::switch_main_camera(t.world, SceneCameraIndex{0, 1}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{std::string(dazoduda::render::kNotWindowCamera)}));
    EXPECT_EQ(t.main(), (MainCameraIndex{SystemCameraIndex{}}));
    // Without RenderWorld even the switch to the system camera fails. The fixture's main() reads
    // the same resource, so it can't be called after this line.
    t.world.remove_resource<RenderWorld>();
    EXPECT_FALSE(dazoduda::render::switch_main_camera(t.world, SystemCameraIndex{}));
}

}  // namespace
