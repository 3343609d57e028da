// The simulated scene drawn on the GPU (lavapipe on CI) by the render
// plug-in: these cases need a Vulkan device and fail without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "dazoduda/lidar_point_cloud.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "image_support.hpp"
#include "render_toolkit/app/image_capture.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/app/render_settings.hpp"
#include "render_toolkit/render_utils/override_core.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "render_toolkit/taa/view_components.hpp"
#include "support.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/tonemap.hpp"
#include "velorin/plugins/camera.hpp"

namespace {

using namespace std::chrono_literals;

// A pendulum held out along +x from its pivot at (0, 0, 1), its bob red.
constexpr std::string_view kRedPendulum = R"(<mujoco><option timestep="0.002"/><worldbody>
    <body name="arm" pos="0 0 1"><joint name="swing" type="hinge" axis="0 1 0"/>
      <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.01" rgba="0.2 0.2 0.2 1"/>
      <geom type="sphere" pos="0.5 0 0" size="0.1" rgba="1 0 0 1" mass="1"/></body>
    </worldbody></mujoco>)";

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr float kFovy = 0.785398f;

// A camera 3 m in front of the pivot (at y = -3), looking along +y with +z up.
velor_pbr::Camera side_camera() {
    velor_pbr::Camera camera;
    camera.position = velor_pbr::Vec3{{0.0f, -3.0f, 1.0f}};
    camera.rotation = korvane_math::Quat::from_axis_angle(korvane_math::Vec3{{1.0f, 0.0f, 0.0f}},
                                                          std::numbers::pi_v<float> / 2);
    camera.fovy = kFovy;
    return camera;
}

// Where a world point lands in the side camera's image.
std::pair<uint32_t, uint32_t> project(const korvane_math::Vec3& p) {
    const float depth = p.y() + 3.0f, scale = (kHeight / 2.0f) / std::tan(kFovy / 2);
    return {uint32_t(std::lround(kWidth / 2.0f + p.x() / depth * scale)),
            uint32_t(std::lround(kHeight / 2.0f - (p.z() - 1.0f) / depth * scale))};
}

bool red(const std::array<uint8_t, 4>& px) { return px[0] > 80 && px[0] > 2 * px[1] && px[0] > 2 * px[2]; }

// A red box falling from 1 m onto a grey floor.
constexpr std::string_view kRedBox = R"(<mujoco><option timestep="0.002"/><worldbody>
    <geom type="plane" size="1 1 0.1" rgba="0.5 0.5 0.5 1"/>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" rgba="1 0 0 1"/></body>
    </worldbody></mujoco>)";

// The core group drawn by the render plug-in through the side camera, lit by a sun.
struct DrawnLoop {
    velor_app::App app{true};
    velor_app::Entity camera;

    DrawnLoop() {
        dazoduda_test::add_drawn_viewer(app);
        app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
        render_toolkit::app::ViewSettings view;
        view.exposure = dazoduda_test::kSunExposure;
        const velor_pbr::Camera side = side_camera();
        camera = app.world().spawn_with(
            render_toolkit::Camera{true, render_toolkit::RenderTargetInfo{kWidth, kHeight, 1.0f, std::nullopt}},
            render_toolkit::Transform{side.position, side.rotation},
            render_toolkit::Projection{
                render_toolkit::PerspectiveProjection{kFovy, float(kWidth) / float(kHeight), 0.1f, 100.0f}},
            view);
        dazoduda_test::add_sun(app.world());
    }
    // The camera's latest image, read back through a PNG file.
    velor_utils::Result<velor_pbr::RenderedImage> image(const std::string& name) {
        const auto* views = app.render()->world().resource<render_toolkit::app::RenderedViews>();
        if (views == nullptr || !views->images.count(camera)) return velor_utils::error(std::string("not drawn"));
        const std::string png = ::testing::TempDir() + name + ".png";
        if (auto written = velor_pbr::write_png(png, views->images.at(camera)); !written) {
            return velor_utils::error(written.error());
        }
        auto read = velor_pbr::read_png(png);
        std::filesystem::remove(png);
        return read;
    }
};

// Each frame's image shows the state that frame's tick advanced the
// simulation to: the bob at rest on the first frame, where it swung to later.
TEST(SimulatedImage, TheRedBobIsDrawnWhereTheSimulationMovesIt) {
    DrawnLoop drawn;
    velor_app::App& app = drawn.app;
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(1);
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), dazoduda_test::loaded(kRedPendulum), settings));
    const auto bob = [&] {
        const auto& sim = *app.world().resource<velorin::simulator::Velorin>();
        const auto& arm = sim.instances().at(0).data.get<velorin_core::data::kinematics::GlobalTransforms>().transforms[1];
        return arm.transform_point(korvane_math::Vec3{{0.5f, 0.0f, 0.0f}});
    };
    app.world().resource_mut<velor_app::Time>()->manual_delta = 0ns;  // frame 0 shows the start
    app.update();
    // Frame 0: at rest, held out at (0.5, 0, 1).
    const auto rest = project(korvane_math::Vec3{{0.5f, 0.0f, 1.0f}});
    EXPECT_NEAR(bob().z(), 1.0f, 1e-6f);
    auto first = drawn.image("dazoduda_bob_at_rest");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(red(first->pixel(rest.first, rest.second)));
    // After 0.5 s of play the bob has swung down and through: red where its
    // simulated pose projects, background where it started.
    app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
    for (int frame = 0; frame < 50; ++frame) app.update();
    EXPECT_LT(bob().z(), 0.7f);
    auto late = drawn.image("dazoduda_bob_swung");
    ASSERT_TRUE(late) << late.error();
    const auto now = project(bob());
    EXPECT_TRUE(red(late->pixel(now.first, now.second))) << now.first << "," << now.second;
    EXPECT_FALSE(red(late->pixel(rest.first, rest.second)));
}

// The same three worlds drawn by the render plug-in from the visuals the
// spawn creates: the visual sync moves each simulated world's box to its
// instance's pose, the world without an instance keeps its rest pose.
TEST(SimulatedImage, TheRenderPluginDrawsEachWorldsBoxWhereItsInstanceHasIt) {
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(3);
    settings.instances[1].simulate = false;
    for (size_t w = 0; w < 3; ++w) settings.instances[w].offset = {float(w) * 0.8f - 0.8f, 0.0f, 0.0f};

    DrawnLoop drawn;
    velor_app::App& app = drawn.app;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), dazoduda_test::loaded(kRedBox), settings));
    const auto& render_world = *app.world().resource<dazoduda::render::RenderWorld>();
    ASSERT_EQ(render_world.scenes.size(), 3u);
    for (const velor_app::Entity scene : render_world.scenes) {
        const auto* vis = app.world().get<dazoduda::scene::SceneVisualization>(scene);
        ASSERT_NE(vis, nullptr);
        EXPECT_EQ(vis->geoms.size(), 2u) << "the floor and the box, in model order";
        EXPECT_EQ(vis->links.size(), 1u) << "the box's link";
    }
    for (int frame = 0; frame < 100; ++frame) app.update();  // 1 s
    const auto& sim = *app.world().resource<velorin::simulator::Velorin>();
    ASSERT_EQ(sim.instances().size(), 2u);
    EXPECT_EQ(sim.instances()[0].sim_time, std::chrono::seconds(1));

    auto read = drawn.image("dazoduda_three_worlds_plugin");
    ASSERT_TRUE(read) << read.error();
    const auto box_of = [&](size_t instance) {
        return sim.instances()[instance].data.get<velorin_core::data::kinematics::GlobalTransforms>().transforms[1]
            .position;
    };
    const korvane_math::Vec3 boxes[] = {box_of(0), korvane_math::Vec3{{0.0f, 0.0f, 1.0f}}, box_of(1)};
    for (size_t w = 0; w < 3; ++w) {
        SCOPED_TRACE(w);
        if (w != 1) {
            EXPECT_NEAR(boxes[w].z(), 0.1f, 0.01f) << "fallen to the floor";
        }
        const auto at = project(boxes[w] + korvane_math::Vec3{{settings.instances[w].offset[0], 0.0f, 0.0f}});
        EXPECT_TRUE(red(read->pixel(at.first, at.second))) << at.first << "," << at.second;
    }
    for (const float x : {-0.8f, 0.8f}) {
        const auto start = project(korvane_math::Vec3{{x, 0.0f, 1.0f}});
        EXPECT_FALSE(red(read->pixel(start.first, start.second))) << "the simulated boxes left their start";
    }
}

// A lidar 3 m over a grey floor looking down, its cutoff 10 m: the hit at
// (1, 0, 0) is drawn where it projects as a disc in the ramp's colour for
// 3 of 10 (between blue and cyan: no red), over the floor elsewhere.
constexpr std::string_view kLidarOverFloor = R"(<mujoco><option timestep="0.005"/><asset>
    <lidar name="beam" hscan="1" vscan="1" hrange="0 0" vrange="0 0" cutoff="10"/></asset>
  <worldbody><geom name="floor" type="plane" size="20 20 0.1" rgba="0.5 0.5 0.5 1"/>
    <site name="down" pos="1 0 3" euler="180 0 0"/></worldbody>
  <sensor><lidar name="down" asset="beam" site="down"/></sensor></mujoco>)";

TEST(SimulatedImage, ALidarsHitIsDrawnInItsDistanceColourWhereItProjects) {
    namespace lpc = dazoduda::lidar_point_cloud;
    DrawnLoop drawn;
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(1);
    ASSERT_TRUE(
        dazoduda::command::spawn_scene_from_model(drawn.app.world(), dazoduda_test::loaded(kLidarOverFloor), settings));
    drawn.app.world().resource_mut<lpc::LidarPointCloudSettings>()->point_size_px = 12.0f;
    drawn.app.update();
    ASSERT_EQ(drawn.app.world().with<lpc::LidarCloudKey>().size(), 1u);
    const auto ramp = lpc::ramp_color(3.0f, 10.0f);
    const auto in_ramp_colour = [&](const std::array<uint8_t, 4>& px) {
        for (size_t c = 0; c < 3; ++c) {
            // Core to rim the disc is 1.1 to 0.82 times its colour.
            const float lo = velor_pbr::linear_to_srgb(0.8f * ramp[c]) * 255.0f - 2.0f;
            const float hi = velor_pbr::linear_to_srgb(std::min(1.1f * ramp[c], 1.0f)) * 255.0f + 2.0f;
            if (float(px[c]) < lo || float(px[c]) > hi) return false;
        }
        return true;
    };
    const auto hit = project(korvane_math::Vec3{{1.0f, 0.0f, 0.0f}});
    const auto floor = project(korvane_math::Vec3{{-1.0f, 0.0f, 0.0f}});
    auto image = drawn.image("dazoduda_lidar");
    ASSERT_TRUE(image) << image.error();
    EXPECT_TRUE(in_ramp_colour(image->pixel(hit.first, hit.second))) << hit.first << "," << hit.second;
    EXPECT_FALSE(in_ramp_colour(image->pixel(floor.first, floor.second))) << "the floor elsewhere";
    EXPECT_FALSE(in_ramp_colour(image->pixel(hit.first - 8, hit.second))) << "a disc of 12 pixels";

    drawn.app.world().resource_mut<lpc::LidarPointCloudSettings>()->enabled = false;
    drawn.app.update();
    image = drawn.image("dazoduda_lidar_off");
    ASSERT_TRUE(image) << image.error();
    EXPECT_FALSE(in_ramp_colour(image->pixel(hit.first, hit.second))) << "switched off, the cloud goes that frame";
}

}  // namespace

#include "dazoduda/ui/scenes_view.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "ui_support.hpp"

namespace {

// A fixed red box in geometry group 1 over a floor in group 0.
constexpr std::string_view kRedBoxInGroupOne = R"(<mujoco><worldbody>
    <geom type="plane" size="2 2 0.1" rgba="0.5 0.5 0.5 1"/>
    <geom type="box" pos="0 0 1" size="0.2 0.2 0.2" rgba="1 0 0 1" group="1"/>
    </worldbody></mujoco>)";

// The free camera drawn by the render plug-in: the Scenes view's "Group 1"
// toggle takes the box out of its image and puts it back.
TEST(SimulatedImage, AGeometryGroupToggledOffInTheScenesViewLeavesTheFreeCamerasImage) {
    velor_app::App app{true};
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app));
    app.world().init_resource<dazoduda::ui::scenes::KeyframeConfig>();
    velor_app::World& world = app.world();
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(kRedBoxInGroupOne), {}));

    // The free camera placed as the side camera, lit by a sun only.
    const auto cameras = world.with<render_toolkit::render_utils::SystemCamera>();
    ASSERT_EQ(cameras.size(), 1u);
    const velor_app::Entity free = cameras.front();
    const velor_pbr::Camera side = side_camera();
    // An image target: no window, no viewport to place it.
    dazoduda_test::free_camera_as_image(world, free, render_toolkit::Transform{side.position, side.rotation}, kWidth,
                                        kHeight, kFovy);
    dazoduda_test::light_by_sun_only(world);
    const auto box = project(korvane_math::Vec3{{0.0f, 0.0f, 1.0f}});
    const auto box_is_red = [&] {
        for (int frame = 0; frame < 3; ++frame) app.update();
        const auto* views = app.render()->world().resource<render_toolkit::app::RenderedViews>();
        EXPECT_TRUE(views != nullptr && views->images.count(free));
        if (views == nullptr || !views->images.count(free)) return false;
        const std::string png = ::testing::TempDir() + "dazoduda_group_toggle.png";
        EXPECT_TRUE(velor_pbr::write_png(png, views->images.at(free)));
        auto read = velor_pbr::read_png(png);
        std::filesystem::remove(png);
        EXPECT_TRUE(read) << read.error();
        return read && red(read->pixel(box.first, box.second));
    };
    EXPECT_TRUE(box_is_red()) << "groups 0 to 2 shown after the spawn";

    dazoduda_test::UiFrames ui;
    const auto scenes = [&] { dazoduda::ui::scenes::draw_scenes(world); };
    const auto toggle = ui.locate(dazoduda_test::UiFrames::panel_id({"Group 1"}), scenes);
    ASSERT_TRUE(toggle);
    ui.click(toggle->x, toggle->y, scenes);
    EXPECT_EQ(world.resource<render_toolkit::visual::VisualConfig>()->geometry_group_mask, 0b101u);
    EXPECT_FALSE(box_is_red()) << "group 1 hidden";
    ui.click(toggle->x, toggle->y, scenes);
    EXPECT_TRUE(box_is_red()) << "shown again";
}

}  // namespace

namespace {

// A scene camera 3 m in front of a box whose near face is 2.8 m away along its axis.
constexpr std::string_view kBoxBeforeCameras = R"(<mujoco><worldbody>
    <geom type="box" pos="0 0 1" size="0.2 0.2 0.2"/>
    <camera name="depth" pos="0 -3 1" xyaxes="1 0 0 0 0 1"/><camera name="ids" pos="0 -3 1" xyaxes="1 0 0 0 0 1"/>
    <camera name="colour" pos="0 -3 1" xyaxes="1 0 0 0 0 1"/></worldbody></mujoco>)";

// Image-target scene cameras draw their own output at their own size: the
// depth-only one the distance along its axis in metres (+inf on nothing),
// the segmentation one the geometry's id (0 on nothing), the plain one colour.
TEST(SceneCameraOutputs, DepthOnlyAndSegmentationCamerasDrawDepthInMetresAndIdsAtTheirTargetSize) {
    using velorin::plugins::camera::ImageTarget;
    velorin_core::model::Model model = dazoduda_test::loaded(kBoxBeforeCameras);
    auto& cameras = velorin::plugins::camera::cameras_mut(model)->cameras;
    ASSERT_EQ(cameras.size(), 3u);
    cameras[0].depth_only = true;
    cameras[0].render_target = ImageTarget{48, 36};
    cameras[1].segmentation = korvane_scene_descriptor::visuals::Segmentation::Id;
    cameras[1].render_target = ImageTarget{40, 30};
    cameras[2].render_target = ImageTarget{32, 24};
    velor_app::App app{true};
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app));
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), std::move(model), {}));
    const auto scene = app.world().resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    const auto spawned = app.world().get<dazoduda::scene::SceneVisualization>(scene)->cameras;
    ASSERT_EQ(spawned.size(), 3u);
    for (int frame = 0; frame < 3; ++frame) app.update();
    const auto& views = *app.render()->world().resource<render_toolkit::app::RenderedViews>();

    const auto& depth = views.override_products.at(spawned[0]);
    EXPECT_EQ(std::pair(depth.width, depth.height), std::pair(48u, 36u));
    EXPECT_NEAR(depth.depth_at(24, 18), 2.8f, 0.01f);
    EXPECT_TRUE(std::isinf(depth.depth_at(0, 0)));
    EXPECT_EQ(std::pair(views.images.at(spawned[0]).width, views.images.at(spawned[0]).height), std::pair(48u, 36u));

    const auto& ids = views.override_products.at(spawned[1]);
    EXPECT_EQ(std::pair(ids.width, ids.height), std::pair(40u, 30u));
    EXPECT_EQ(ids.id_at(20, 15), velor_pbr::outputs::segmentation_value(0));
    EXPECT_EQ(ids.id_at(0, 0), 0u);

    EXPECT_FALSE(views.override_products.count(spawned[2]));
    const auto& colour = views.images.at(spawned[2]);
    EXPECT_EQ(std::pair(colour.width, colour.height), std::pair(32u, 24u));
}

// A scene camera spawned in colour and switched to depth afterwards draws
// depth in metres from its next frame on, and its capture of that frame is
// the depth, not colour; switched on to ids and back to colour it follows.
TEST(SceneCameraOutputs, AColourSceneCameraSwitchedToDepthAfterSpawnDrawsDepthInMetresInItsNextCapture) {
    namespace modes = render_toolkit::render_utils;
    using velorin::plugins::camera::ImageTarget;
    velorin_core::model::Model model = dazoduda_test::loaded(kBoxBeforeCameras);
    auto& cameras = velorin::plugins::camera::cameras_mut(model)->cameras;
    cameras[2].render_target = ImageTarget{32, 24};
    velor_app::App app{true};
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app));
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), std::move(model), {}));
    velor_app::World& world = app.world();
    const auto scene = world.resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    const velor_app::Entity camera = world.get<dazoduda::scene::SceneVisualization>(scene)->cameras.at(2);
    for (int frame = 0; frame < 3; ++frame) app.update();
    const auto views = [&] { return app.render()->world().resource<render_toolkit::app::RenderedViews>(); };
    ASSERT_FALSE(views()->override_products.count(camera)) << "spawned in colour";

    world.insert(camera, modes::CameraRenderMode{modes::kModeDepth});
    world.insert(camera, render_toolkit::app::CaptureImage{});
    velor_app::MessageCursor<render_toolkit::app::ImageCaptured> cursor;
    app.update();
    ASSERT_TRUE(views()->override_products.count(camera)) << "depth from the next frame on";
    const auto& depth = views()->override_products.at(camera);
    EXPECT_EQ(std::pair(depth.width, depth.height), std::pair(32u, 24u));
    EXPECT_NEAR(depth.depth_at(16, 12), 2.8f, 0.01f);
    EXPECT_TRUE(std::isinf(depth.depth_at(0, 0)));
    std::optional<velor_pbr::RenderedImage> captured;
    for (int frame = 0; frame < 5 && !captured; ++frame) {
        cursor.read(*world.resource<velor_app::Messages<render_toolkit::app::ImageCaptured>>(),
                    [&](const render_toolkit::app::ImageCaptured& m) {
                        if (m.camera == camera) captured = std::get<velor_pbr::RenderedImage>(m.result);
                    });
        if (!captured) app.update();
    }
    ASSERT_TRUE(captured) << "the capture is answered";
    ASSERT_EQ(std::pair(captured->width, captured->height), std::pair(32u, 24u));
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const size_t i = (size_t(y) * captured->width + x) * 4;
        return std::array{captured->rgba[i], captured->rgba[i + 1], captured->rgba[i + 2]};
    };
    // The depth display: red alone on the box, black on nothing.
    EXPECT_GT(pixel(16, 12)[0], 0);
    EXPECT_EQ(pixel(16, 12)[1], 0);
    EXPECT_EQ(pixel(0, 0), (std::array<uint8_t, 3>{0, 0, 0}));

    world.insert(camera, modes::CameraRenderMode{modes::kModeSegmentation});
    app.update();
    EXPECT_EQ(views()->override_products.at(camera).id_at(16, 12), velor_pbr::outputs::segmentation_value(0));
    world.insert(camera, modes::CameraRenderMode{modes::kModeColor});
    app.update();
    EXPECT_FALSE(views()->override_products.count(camera)) << "colour again";
    EXPECT_EQ(std::pair(views()->images.at(camera).width, views()->images.at(camera).height), std::pair(32u, 24u));
}

}  // namespace

namespace {

// Two scene cameras before a box turned about the vertical, so that its edges cross pixels.
constexpr std::string_view kTurnedBoxBeforeCameras = R"(<mujoco><worldbody>
    <geom type="box" pos="0 0 1" size="0.6 0.6 0.6" euler="0 0 25" rgba="1 0.2 0.1 1"/>
    <camera name="smoothed" pos="0 -3 1.4" xyaxes="1 0 0 0 0.2 1"/>
    <camera name="plain" pos="0 -3 1.4" xyaxes="1 0 0 0 0.2 1"/></worldbody></mujoco>)";

}  // namespace

// The viewer drawing forward: a scene camera carries temporal anti-aliasing,
// gets the motion-vector prepass marker with it and is anti-aliased through
// it, its edges blended after eight jittered frames; a camera whose
// anti-aliasing is taken off draws the same image every frame.
TEST(SceneCameraOutputs, AForwardViewersSceneCameraIsTemporallyAntiAliased) {
    using velorin::plugins::camera::ImageTarget;
    velorin_core::model::Model model = dazoduda_test::loaded(kTurnedBoxBeforeCameras);
    auto& cameras = velorin::plugins::camera::cameras_mut(model)->cameras;
    ASSERT_EQ(cameras.size(), 2u);
    for (auto& camera : cameras) camera.render_target = ImageTarget{64, 48};
    velor_app::App app{true};
    ASSERT_TRUE(dazoduda_test::add_drawn_viewer(app));
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), std::move(model), {}));
    velor_app::World& world = app.world();
    dazoduda_test::add_sun(world);
    ASSERT_EQ(world.resource<render_toolkit::app::DefaultOpaqueRendererMethod>(), nullptr) << "drawn forward";
    const auto scene = world.resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    const auto spawned = world.get<dazoduda::scene::SceneVisualization>(scene)->cameras;
    ASSERT_EQ(spawned.size(), 2u);
    const velor_app::Entity smoothed = spawned[0], plain = spawned[1];
    ASSERT_TRUE(world.has<render_toolkit::taa::TemporalAntiAliasing>(smoothed)) << "scene cameras carry it";
    world.remove<render_toolkit::taa::TemporalAntiAliasing>(plain);
    const auto image = [&](velor_app::Entity camera) {
        return app.render()->world().resource<render_toolkit::app::RenderedViews>()->images.at(camera);
    };
    app.update();
    EXPECT_TRUE(world.has<render_toolkit::taa::MotionVectorPrepass>(smoothed));
    const auto largest_difference = [](const velor_pbr::RenderedImage& a, const velor_pbr::RenderedImage& b) {
        int largest = 0;
        for (size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i)
            largest = std::max(largest, std::abs(int{a.rgba[i]} - int{b.rgba[i]}));
        return largest;
    };
    // The first frame is unjittered and without history: the two cameras agree.
    const velor_pbr::RenderedImage first = image(plain);
    ASSERT_EQ(first.rgba.size(), image(smoothed).rgba.size());
    EXPECT_LE(largest_difference(first, image(smoothed)), 1);
    for (int frame = 0; frame < 8; ++frame) app.update();
    EXPECT_EQ(image(plain).rgba, first.rgba) << "the camera without anti-aliasing changed";
    const velor_pbr::RenderedImage last = image(smoothed);
    // Edge pixels now between the colours about them in the first frame, away from both.
    int blends = 0;
    for (uint32_t y = 1; y + 1 < first.height; ++y) {
        for (uint32_t x = 1; x + 1 < first.width; ++x) {
            int low = 255, high = 0;
            for (uint32_t dy = 0; dy < 3; ++dy) {
                for (uint32_t dx = 0; dx < 3; ++dx) {
                    low = std::min<int>(low, first.pixel(x + dx - 1, y + dy - 1)[0]);
                    high = std::max<int>(high, first.pixel(x + dx - 1, y + dy - 1)[0]);
                }
            }
            const int value = last.pixel(x, y)[0];
            blends += high - low > 60 && value > low + 15 && value < high - 15 ? 1 : 0;
        }
    }
    EXPECT_GT(blends, 10) << "the scene camera's edges were not anti-aliased";
}
