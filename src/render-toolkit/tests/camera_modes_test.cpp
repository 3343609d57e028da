// The system camera's render modes and the override bundles of scene cameras.
#include "render_toolkit/render_utils/camera_modes.hpp"

#include <gtest/gtest.h>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"
#include "render_toolkit/render_utils/override_core.hpp"

#include <vector>

namespace render_toolkit::render_utils {
namespace {

// Counts what it makes; the images are the descriptions themselves.
struct CountingFactory {
    // Holds copies of the descriptions, not the shared pointers, so this list keeps no image
    // alive. The expiry check on a released image depends on that.
    std::vector<OverrideImageDesc> made;
    ImageFactory factory() {
        // Captures this, so the CountingFactory must outlive the functions it hands out. Each call
        // records one entry and returns a new object, which lets tests compare both counts and
        // pointers.
        return [this](const OverrideImageDesc& desc) {
            made.push_back(desc);
            return std::make_shared<const OverrideImageDesc>(desc);
        };
    }
};

SystemCamera camera_of(uint32_t width, uint32_t height) {
    SystemCamera camera;
    camera.target_size = {{width, height}};
    return camera;
}

TEST(CameraModes, BundlesCarryTheirProductModeAndKeyWithMultisamplingOff) {
    CountingFactory images;
    const OverrideBundle depth = override_depth_bundle(64, 48, images.factory());
    EXPECT_EQ(depth.mode, kModeDepth);
    EXPECT_EQ(depth.resolve_key, kResolvePlain);
    EXPECT_EQ(depth.msaa, 1u);
    ASSERT_TRUE(depth.pass.depth);
    EXPECT_FALSE(depth.pass.segmentation);
    EXPECT_EQ(depth.pass.depth->kind, OverrideImageKind::Depth);
    EXPECT_EQ(std::pair(depth.pass.width, depth.pass.height), std::pair(64u, 48u));
    const OverrideBundle colourful = override_segmentation_bundle(32, 32, images.factory(), true);
    EXPECT_EQ(colourful.resolve_key, kResolveColorful);
    EXPECT_EQ(colourful.mode, kModeSegmentation);
    ASSERT_TRUE(colourful.pass.segmentation);
    EXPECT_EQ(colourful.pass.segmentation->kind, OverrideImageKind::Segmentation);
    // Same product as above; only the last argument differs, and it alone picks the resolve key.
    EXPECT_EQ(override_segmentation_bundle(32, 32, images.factory(), false).resolve_key, kResolvePlain);
}

TEST(CameraModes, TheSystemCameraFollowsItsTargetSizeAndKeepsItsKey) {
    CountingFactory images;
    // A zero target size stands for a window without pixels, for which no pass may be made.
    std::vector<SystemCamera> cameras{camera_of(0, 0)};
    configure_system_camera(cameras, images.factory());
    EXPECT_FALSE(cameras[0].pass) << "no pixels yet";
    cameras[0].target_size = {{640, 480}};
    cameras[0].mode = kModeDepth;
    cameras[0].resolve_key = kResolveColorful;
    configure_system_camera(cameras, images.factory());
    ASSERT_TRUE(cameras[0].pass);
    // Keeps a handle to the first image. While it is held no new image can take the same address,
    // so the pointer comparison below proves that nothing was remade.
    const OverrideImage first = cameras[0].pass->depth;
    ASSERT_TRUE(first);
    EXPECT_EQ(cameras[0].msaa, 1u);
    configure_system_camera(cameras, images.factory());
    EXPECT_EQ(cameras[0].pass->depth, first) << "same size: left alone";
    // A resize replaces the depth image by one of the new size and keeps the key.
    cameras[0].target_size = {{800, 600}};
    configure_system_camera(cameras, images.factory());
    EXPECT_EQ(cameras[0].pass->depth->width, 800u);
    EXPECT_EQ(cameras[0].resolve_key, kResolveColorful);
    // One depth image at 640 x 480 and one at 800 x 600. The calls with no pixels and with an
    // unchanged size made none.
    EXPECT_EQ(images.made.size(), 2u);

    // Two system cameras: neither is touched.
    std::vector<SystemCamera> two{camera_of(64, 64), camera_of(64, 64)};
    configure_system_camera(two, images.factory());
    EXPECT_FALSE(two[0].pass);
    EXPECT_FALSE(two[1].pass);
}

TEST(CameraModes, SwitchingWhileMinimisedIsIgnoredAndBackToColourReleasesTheProducts) {
    CountingFactory images;
    std::vector<SystemCamera> cameras{camera_of(320, 240)};
    cameras[0].mode = kModeColor;
    cameras[0].resolve_key = kResolvePlain;
    // Gives the camera its pass in colour mode first, so the switch below starts from a configured
    // camera.
    configure_system_camera(cameras, images.factory());
    CameraRenderModeStatus status;

    switch_camera_render_mode(cameras, status, kModeSegmentation, kResolveColorful, images.factory());
    ASSERT_TRUE(cameras[0].pass->segmentation);
    EXPECT_EQ(cameras[0].mode, kModeSegmentation);
    EXPECT_EQ(status, (CameraRenderModeStatus{kResolveColorful, kModeSegmentation}));
    // A weak handle watches the image without owning it. The camera's pass holds the only strong
    // one, so expiry shows that the pass let go.
    const std::weak_ptr<const OverrideImageDesc> segmentation = cameras[0].pass->segmentation;

    // Minimised: mode 2 is ignored entirely.
    cameras[0].target_size = {{0, 0}};
    // The refusal has to be complete: mode, image and status all stay. Changing the mode alone
    // would leave a depth camera holding a segmentation image.
    switch_camera_render_mode(cameras, status, kModeDepth, kResolvePlain, images.factory());
    EXPECT_EQ(cameras[0].mode, kModeSegmentation);
    EXPECT_FALSE(segmentation.expired());
    EXPECT_EQ(status, (CameraRenderModeStatus{kResolveColorful, kModeSegmentation}));

    // Back to colour always works: both products go, the current size is kept.
    cameras[0].target_size = {{200, 100}};
    switch_camera_render_mode(cameras, status, kModeColor, kResolvePlain, images.factory());
    EXPECT_TRUE(segmentation.expired()) << "the old image is freed with its last handle";
    EXPECT_FALSE(cameras[0].pass->depth);
    EXPECT_EQ(std::pair(cameras[0].pass->width, cameras[0].pass->height), std::pair(200u, 100u));
    // A default status means plain colour, the same pair that was just asked for.
    EXPECT_EQ(status, CameraRenderModeStatus{});
    // The switch itself stored 200 x 100 in the pass, so the upkeep that follows finds matching
    // sizes and asks the factory for nothing.
    const size_t made = images.made.size();
    configure_system_camera(cameras, images.factory());
    EXPECT_EQ(images.made.size(), made) << "the pass already has the target's size";
}

TEST(CameraModes, ClearingAllScenesResetsTheStatus) {
    CameraRenderModeStatus status{kResolveColorful, kModeDepth};
    // The number is the count of scenes left: with 3 the status stays, and only 0 puts it back to
    // plain colour.
    render_world_reset(status, 3);
    EXPECT_EQ(status, (CameraRenderModeStatus{kResolveColorful, kModeDepth}));
    render_world_reset(status, 0);
    EXPECT_EQ(status, (CameraRenderModeStatus{kResolvePlain, kModeColor}));
}

// The command and the per-frame upkeep in an application world: the camera's
// render target gives the size, the status follows only a switch that happened.
TEST(CameraModeCommand, SwitchesTheOneSystemCameraAtItsTargetsSizeOrChangesNothing) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<CameraRenderModePlugin>());
    velor_app::World& world = app.world();
    // Builds a camera whose render target has the given physical size; 0 x 0 plays the minimised
    // window.
    const auto target = [](uint32_t w, uint32_t h) { return Camera{true, RenderTargetInfo{w, h, 1.0f, std::nullopt}}; };
    const velor_app::Entity free = world.spawn_with(SystemCamera{}, target(0, 0));
    app.update();
    EXPECT_FALSE(world.get<SystemCamera>(free)->pass) << "no pixels yet";

    // With the resource taken away, any write by the command would bring it back, so its absence
    // proves that the refused switch wrote nothing.
    world.remove_resource<CameraRenderModeStatus>();
    SwitchCameraRenderModeCmd{kResolvePlain, kModeDepth}.apply(world);
    EXPECT_FALSE(world.has_resource<CameraRenderModeStatus>()) << "minimised: refused, nothing written";

    // Replaces the Camera component on the same entity. The next update sees pixels for the first
    // time and makes the pass, still in colour mode.
    world.insert(free, target(640, 480));
    app.update();
    ASSERT_TRUE(world.get<SystemCamera>(free)->pass);
    EXPECT_EQ(world.get<SystemCamera>(free)->mode, kModeColor);
    // queue() only records the switch, and the mode changes during the next update; apply(), used
    // elsewhere in this test, acts at once.
    SwitchCameraRenderModeCmd{kResolveColorful, kModeSegmentation}.queue(world);
    EXPECT_EQ(world.get<SystemCamera>(free)->mode, kModeColor) << "deferred";
    app.update();
    // Used only until the world changes again; the checks after the resize fetch the component
    // anew.
    const SystemCamera& camera = *world.get<SystemCamera>(free);
    EXPECT_EQ(camera.mode, kModeSegmentation);
    EXPECT_EQ(camera.resolve_key, kResolveColorful);
    ASSERT_TRUE(camera.pass->segmentation);
    EXPECT_EQ(std::pair(camera.pass->segmentation->width, camera.pass->segmentation->height), std::pair(640u, 480u));
    EXPECT_EQ(*world.resource<CameraRenderModeStatus>(), (CameraRenderModeStatus{kResolveColorful, kModeSegmentation}));

    // A resize renews the product at the next update.
    world.get_mut<Camera>(free)->target->viewport_physical_size = {{320, 200}};
    app.update();
    EXPECT_EQ(world.get<SystemCamera>(free)->pass->segmentation->width, 320u);

    // Two system cameras: the switch does nothing.
    world.spawn_with(SystemCamera{}, target(64, 64));
    // With two candidates the command can't tell which camera is meant, so the first one keeps its
    // segmentation mode.
    SwitchCameraRenderModeCmd{kResolvePlain, kModeDepth}.apply(world);
    EXPECT_EQ(world.get<SystemCamera>(free)->mode, kModeSegmentation);

    // A world without the plugin or any camera: the command must cope with finding neither and
    // must not create the status.
    velor_app::World bare;
    SwitchCameraRenderModeCmd{kResolvePlain, kModeDepth}.apply(bare);
    EXPECT_FALSE(bare.has_resource<CameraRenderModeStatus>()) << "no system camera: nothing at all";
}

// The override core follows every camera whose pass has pixels into the
// render world each frame, with its mode and key (colour and plain without
// them); a bundle also turns the camera's multisampling off.
TEST(OverrideCore, CamerasWithAnActivePassReachTheRenderWorldEveryFrame) {
    // Built with true, unlike the test above, because the results are read from the render world
    // through app.render().
    velor_app::App app(true);
    app.add_plugin(std::make_unique<CameraRenderModePlugin>());
    velor_app::World& world = app.world();
    const auto camera = [&] {
        app::ViewSettings view;
        // Starts at 4 samples so that a bundle's change to 1 can be seen; the camera that is given
        // only a bare pass keeps 4.
        view.msaa = 4;
        return world.spawn_with(Camera{true, RenderTargetInfo{64, 48, 1.0f, std::nullopt}}, view);
    };
    const velor_app::Entity depth = camera(), ids = camera(), bare = camera(), colour = camera();
    insert_override_bundle(world, depth, override_depth_bundle(64, 48, describe_override_image));
    insert_override_bundle(world, ids, override_segmentation_bundle(32, 24, describe_override_image, true));
    // A pass inserted by itself, with no images, mode or key. Its 16 x 8 pixels are enough to make
    // it active.
    world.insert(bare, OverridePass{nullptr, nullptr, 16, 8});
    world.insert(colour, OverridePass{nullptr, nullptr, 0, 48});  // no pixels: inactive
    EXPECT_EQ(world.get<app::ViewSettings>(depth)->msaa, 1u);
    EXPECT_EQ(world.get<app::ViewSettings>(bare)->msaa, 4u);
    app.update();
    const auto& views = app.render()->world().resource<OverrideCameras>()->views;
    // The depth, segmentation and bare passes count. The fourth has a height of 48 but zero width,
    // and one zero dimension is enough to leave it out.
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views.at(depth).mode, kModeDepth);
    // The size comes from the pass, 32 x 24, not from the camera's 64 x 48 target.
    EXPECT_EQ((std::tuple{views.at(ids).mode, views.at(ids).resolve_key, views.at(ids).width, views.at(ids).height}),
              (std::tuple{kModeSegmentation, kResolveColorful, 32u, 24u}));
    EXPECT_EQ((std::pair{views.at(bare).mode, views.at(bare).resolve_key}), (std::pair{kModeColor, kResolvePlain}));
    // Two ways of dropping out: a pass that loses its pixels and a camera that is despawned. Both
    // must be gone after one update, so entries from the previous frame may not linger in the
    // render world.
    world.get_mut<OverridePass>(depth)->width = 0;
    world.despawn(ids);
    app.update();
    EXPECT_EQ(app.render()->world().resource<OverrideCameras>()->views.size(), 1u) << "only the bare pass is left";
}

}  // namespace
}  // namespace render_toolkit::render_utils
