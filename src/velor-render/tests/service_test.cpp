// The service end: its dispatcher, frame waiter and commands on the viewer
// core driven by hand, and what users run: a headless client that launches
// a scene file, syncs moved poses and captures them on the software driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "test_folder.hpp"
#include "camera_box_worlds.hpp"
#include "headless_service.hpp"
#include "support/log_capture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_render/client.hpp"
#include "velor_render/command_queue.hpp"
#include "velor_render/input.hpp"
#include "velor_render/gizmos.hpp"
#include "velor_render/main_thread.hpp"
#include "velor_render/render.hpp"
#include "velor_render/service.hpp"
#include "velor_render/widget.hpp"
#include "velor_render/transform.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/visual/geom_visuals.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "dazoduda/lidar_point_cloud.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"

namespace velor_render {
namespace {

using scene::Pose7;
using namespace std::chrono_literals;

// Shipped model most tests launch. The pixel and count checks lean on its layout: box0 resting at
// (0, 0, 0.2), four renderable geometries besides the ground plane, no camera and no skybox. A
// change to the model file can break expectations far from this line.
const std::filesystem::path kBoxes = std::filesystem::path(VELORIN_MODELS_DIR) / "boxes_capsules.kvr.json";

// Default options with only the headless switch chosen, so a host differs from a plain start in
// nothing else.
options::AppOptions host_options(bool headless) {
    options::AppOptions options;
    options.headless = headless;
    return options;
}

// A service whose frames the test drives by hand. The constructor already runs one update, so
// updates() starts at 1 and the first wait() that serves a request brings it to 2. updates() reads
// the service's own frame count from its world, not a counter kept here.
struct Host : test_support::HeadlessService {
    explicit Host(bool headless = true) : HeadlessService(host_options(headless)) { app->update(); }
    uint64_t updates() { return required<service::FrameStats>(world()).updates; }
};

// Loaded once, on the first call, and shared by pointer among the tests. The model is const
// because of that sharing; a test that needs a different one copies it first, as the dynamic
// texture test does. A failed load throws, which leaves the static unset, so the next call tries
// again.
std::shared_ptr<const velorin_core::model::Model> boxes() {
    static const auto model = [] {
        auto loaded = velorin::loader::load_model(kBoxes);
        if (!loaded) throw std::runtime_error("boxes_capsules did not load");
        return std::make_shared<const velorin_core::model::Model>(std::move(*loaded));
    }();
    return model;
}

// Builds a load command for boxes() as the client side would. The sending end of a one-shot
// channel moves into the command and the receiving end replaces whatever rx held, so the caller
// must keep rx to see the answer, or to see the channel close when the command's reply is dropped.
std::unique_ptr<load_model::RenderLoadModelCmd> load_command(uint64_t id, uint64_t repeat,
                                                             velor_utils::sync::Receiver<load_model::LoadModelResponse>& rx) {
    auto [tx, reply] = velor_utils::sync::oneshot<load_model::LoadModelResponse>();
    rx = std::move(reply);
    auto command = std::make_unique<load_model::RenderLoadModelCmd>();
    command->load_id = id;
    command->model = boxes();
    command->repeat = repeat;
    command->reply.emplace(std::move(tx));
    return command;
}

TEST(ServiceHost, IdleWaitsUpdateNothingAndExitEndsTheFrameWithCode130) {
    Host host;
    EXPECT_EQ(host.updates(), 1u);
    // With no request queued, wait() comes back true and runs no update, so the count stays at 1
    // after five of them.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(host.wait());
    EXPECT_EQ(host.updates(), 1u);
    // Both requests are queued before the first wait, which shows that one wait takes one request:
    // the count goes 1, 2, 3 instead of jumping when the queue is drained.
    ASSERT_TRUE(host.requests.send(msg::Sync{}));
    ASSERT_TRUE(host.requests.send(msg::Sync{}));
    EXPECT_TRUE(host.wait());
    EXPECT_EQ(host.updates(), 2u);  // one update per request
    EXPECT_TRUE(host.wait());
    EXPECT_EQ(host.updates(), 3u);
    ASSERT_TRUE(host.requests.send(msg::Exit{}));
    // False tells the driving loop to stop. The exit code is read from the app afterwards, once
    // the exit request has been handled.
    EXPECT_FALSE(host.wait());
    ASSERT_TRUE(host.app->exit_requested());
    EXPECT_EQ(host.app->exit_requested()->code, 130);
}

// A second load applied before the first spawn replaces the first load's
// reply: the first sees its channel closed, the second gets the first
// spawn's answer, and the second spawn's scene is the one shown.
TEST(ServiceHost, ASecondLoadBeforeTheFirstSpawnTakesItsReplyAndTheFirstSeesItsChannelClosed) {
    Host host;
    velor_utils::sync::Receiver<load_model::LoadModelResponse> first, second;
    auto load1 = load_command(1, 1, first);
    auto load2 = load_command(2, 3, second);
    // The commands are applied directly instead of being sent as requests, so the count of loads
    // under way is set by hand. It must match the two commands below, since their spawns bring it
    // back to 0 by the end.
    required<service::PendingLoads>(host.world()).count = 2;
    load1->apply(host.world());
    load2->apply(host.world());
    // Both spawns run here, after both loads were applied. That order is the case under test: by
    // the time the first spawn answers, the waiting reply is already the second load's. Flushing
    // between the two applies would give the first load its own answer.
    host.world().apply_deferred();
    // Disconnected, not a timeout: the first sender was destroyed when the second reply took its
    // place, so the receiver learns at once that no answer will come.
    EXPECT_EQ(first.recv_timeout(1s).error(), velor_utils::sync::RecvError::Disconnected);
    auto reply = second.recv_timeout(1s);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->camera_state.multi_world) << "the first spawn's: one world";
    // Three scenes, not four: the second spawn's three worlds replace the single world of the
    // first, although the reply above described that single world.
    EXPECT_EQ(host.world().resource<dazoduda::render::RenderWorld>()->scenes.size(), 3u);
    EXPECT_EQ(required<service::PendingLoads>(host.world()).count, 0u);
}

// A launched scene of `worlds` worlds of the model on a host driven by hand.
void spawn(Host& host, std::shared_ptr<const velorin_core::model::Model> model, uint64_t worlds) {
    // Sends the load through the host's request queue, so one wait() both takes the request and
    // runs the update that spawns it. An ASSERT in this helper returns from the helper alone; the
    // test is marked failed, but its caller carries on with the next line.
    velor_utils::sync::Receiver<load_model::LoadModelResponse> reply;
    auto command = load_command(1, worlds, reply);
    command->model = std::move(model);
    std::vector<std::array<float, 3>> offsets;
    // World w stands at x = 3w, so world 1 is at 3 and world 2 at 6. The pose tests count on this
    // spacing: a link synced to x = 0.7 in world 1 shows at 3.7.
    for (uint64_t w = 0; w < worlds; ++w) offsets.push_back({3.0f * static_cast<float>(w), 0.0f, 0.0f});
    command->scene_options = offsets;
    ASSERT_TRUE(host.requests.send(msg::Load{std::move(command)}));
    ASSERT_TRUE(host.wait());
    ASSERT_TRUE(reply.recv_timeout(1s));
}

// Reads the transform the renderer will use, with the world's offset already in it. The entity
// must have a Transform, because the pointer is dereferenced without a check.
korvane_math::Vec3 translation(Host& host, velor_app::Entity e) {
    return host.world().get<render_toolkit::Transform>(e)->translation;
}

TEST(ServiceCommands, LinkAndCameraPosesApplyToTheWorldsTheyCover) {
    Host host;
    const auto model = test_support::camera_box();
    spawn(host, model, 2);
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model);
    // The number of links is also the stride of the pose table: link l of world w is at w * links
    // + l. The same layout is used by the sync in the capture test further down.
    const size_t links = viewer->apparent().links.size();
    const auto box = viewer->get_link_by_name("box")->index();
    const auto& scenes = host.world().resource<dazoduda::render::RenderWorld>()->scenes;
    const auto vis = [&](size_t w) { return *host.world().get<dazoduda::scene::SceneVisualization>(scenes[w]); };
    // Every link of both worlds starts at the origin with the identity rotation, whose 1 comes
    // last (x, y, z, then the quaternion as x, y, z, w). A zero-filled pose would carry no valid
    // rotation.
    std::vector<Pose7> poses(2 * links, Pose7{0, 0, 0, 0, 0, 0, 1});
    poses[box] = Pose7{0.5f, 0, 0, 0, 0, 0, 1};
    poses[links + box] = Pose7{0.7f, 0, 0, 0, 0, 0, 1};
    velor_log_test::LogCapture log{std::string(transform::kTransformTarget)};
    transform::UpdateLinkPoses(poses).apply(host.world());
    EXPECT_FLOAT_EQ(translation(host, vis(0).links[box])[0], 0.5f);
    EXPECT_FLOAT_EQ(translation(host, vis(1).links[box])[0], 3.7f) << "world 1's offset added";
    // Cutting the table to one world's rows leaves world 1 without poses. The command still
    // applies the rows it has, and world 1 stays at 3.7 instead of falling back to its offset or
    // to the model's pose.
    poses.resize(links);  // the second world is not covered
    poses[box] = Pose7{0.9f, 0, 0, 0, 0, 0, 1};
    transform::UpdateLinkPoses(poses).apply(host.world());
    EXPECT_FLOAT_EQ(translation(host, vis(0).links[box])[0], 0.9f);
    EXPECT_FLOAT_EQ(translation(host, vis(1).links[box])[0], 3.7f) << "the second keeps its poses";
    // One message for the two link updates together. It is counted before the camera commands, so
    // whatever they log does not enter the count.
    EXPECT_EQ(log.messages().size(), 1u);
    camera::SyncSceneCameraPoseToVisual({}).apply(host.world());  // too few: nothing moves, the service goes on
    // One pose per world's camera, in world order. World 1's pose has x = 1 and z = 4; with the
    // offset of 3 along x it must show at x = 4, while z keeps its 4.
    camera::SyncSceneCameraPoseToVisual({Pose7{1, 2, 3, 0, 0, 0, 1}, Pose7{1, 2, 4, 0, 0, 0, 1}}).apply(host.world());
    EXPECT_FLOAT_EQ(translation(host, vis(1).cameras[0])[2], 4.0f);
    EXPECT_FLOAT_EQ(translation(host, vis(1).cameras[0])[0], 4.0f);
}

TEST(ServiceCommands, SceneVisibilityByListSkipsIndicesBeyondTheScenes) {
    Host host;
    spawn(host, test_support::camera_box(), 3);
    // No list means all scenes, so the three start hidden. The listed call after it then has to
    // turn scene 0 on by itself, ignore index 5 and leave scenes 1 and 2 hidden.
    render::ChangeSceneStateCmd(std::nullopt, false).apply(host.world());
    render::ChangeSceneStateCmd(std::vector<uint64_t>{0, 5}, true).apply(host.world());
    const auto& scenes = host.world().resource<dazoduda::render::RenderWorld>()->scenes;
    // A scene's visibility is read from the first of its visual parts, which stands in for the
    // rest; the emptiness check catches a scene that spawned nothing to look at.
    const auto shown = [&](size_t w) {
        const auto* parts = host.world().get<dazoduda::visual::SceneVisualParts>(scenes[w]);
        EXPECT_FALSE(parts->parts.empty());
        return host.world().get<render_toolkit::app::Visibility>(parts->parts.front().second)->visible;
    };
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_FALSE(shown(2));
}

// Two flushes, one warning. The test's name puts that limit at the process, in which case an
// earlier flush of raw poses without cameras in the same run would use the warning up and leave
// this log empty.
TEST(TransformSync, RawPosesWithoutCamerasWarnOnceInTheProcess) {
    framework::state::ClientStateRegistry states;
    ASSERT_TRUE(states.register_state(transform::PendingSyncData{}));
    transform::TransformSyncSystem system;
    velor_log_test::LogCapture log{std::string(transform::kTransformTarget)};
    for (int i = 0; i < 2; ++i) {
        // One raw pose and no camera poses, set again for the second round. The flush must still
        // give one command in both rounds: the warning is an addition to the sync, not a reason to
        // hold it back.
        states.required<transform::PendingSyncData>().set({std::vector<Pose7>(1), std::nullopt, std::nullopt});
        std::vector<command::SyncCommandBox> frame;
        system.flush(states, frame);
        EXPECT_EQ(frame.size(), 1u);
    }
    EXPECT_EQ(log.messages(), std::vector<std::string>{std::string(transform::kRawPosesWithoutCameras)});
}

TEST(TransformSync, GeomVisualsListDefaultsOrTheOverriddenGeometriesOfEveryWorld) {
    namespace geometry = velorin_hl::model::geometry;
    const auto model = boxes();
    std::vector<velorin_core::data::InstanceState> worlds;
    for (int w = 0; w < 3; ++w) worlds.push_back(velorin_hl::data::make_data(*model));
    std::vector<const velorin_core::data::InstanceState*> views{&worlds[0], &worlds[1], &worlds[2]};
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model);
    const auto box0 = viewer->get_geom_by_name("box0_geom");
    const auto capsule1 = viewer->get_geom_by_name("capsule1_geom");
    ASSERT_TRUE(box0 && capsule1);

    // Without overrides the table lists the full renderable selection for all worlds: 4 geometries
    // times 3 worlds gives the 12 states.
    const auto defaults = transform::build_geom_visuals_sync(*model, views);
    EXPECT_EQ(defaults.worlds, (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(defaults.geoms.size(), 4u);  // the ground plane is not a renderable selection
    EXPECT_EQ(defaults.states.size(), 12u);

    const geometry::ShapeSelection sphere = geometry::selection::Primitive{geometry::PrimitiveKind::Sphere};
    // Two different geometries are overridden in two different worlds, and none in world 1. An
    // override anywhere makes the geometry a column for every world, so the table must hold 2
    // geometries times 3 worlds, with the model's own shape where a world has no override.
    ASSERT_TRUE(capsule1->set_shape_override(worlds[0], sphere, geometry::Size{0.2f, 0.0f, 0.0f}));
    ASSERT_TRUE(box0->set_shape_override(worlds[2], sphere, geometry::Size{0.3f, 0.0f, 0.0f}));
    const auto overridden = transform::build_geom_visuals_sync(*model, views);
    // The table lists geometries by ascending index, whatever order the overrides were made in, so
    // the expected ids are sorted here too.
    const std::vector<uint64_t> ids{std::min(box0->index(), capsule1->index()), std::max(box0->index(), capsule1->index())};
    ASSERT_EQ(overridden.geoms, ids);
    ASSERT_EQ(overridden.worlds, (std::vector<uint64_t>{0, 1, 2}));
    // Which of the two geometries has the smaller index is left to the model; the column is looked
    // up so that the checks hold either way.
    const size_t box_column = box0->index() == ids[0] ? 0 : 1;
    // States run world by world, with one entry per listed geometry: world 2, column 1 is entry 2
    // * 2 + 1 = 5 of the six.
    const auto state = [&](size_t world, size_t column) { return overridden.states[world * 2 + column]; };
    // World 1 has no override, so its box entry spells out the model's cuboid. Naming the default
    // shape is what lets a world go back to it once an override is gone.
    EXPECT_EQ(state(1, box_column).selection, (geometry::ShapeSelection{geometry::selection::Primitive{geometry::PrimitiveKind::Cuboid}}));
    EXPECT_EQ(state(2, box_column).selection, sphere);
    EXPECT_FLOAT_EQ(state(2, box_column).size[0], 0.3f);
    EXPECT_EQ(state(2, 1 - box_column).selection,
              (geometry::ShapeSelection{geometry::selection::Primitive{geometry::PrimitiveKind::Capsule}}));

    // The service shows what each listed world shows; a table it refuses
    // (rows out of order, a shape the geometry cannot show) changes no world.
    Host host;
    spawn(host, model, 3);
    const auto& scenes = host.world().resource<dazoduda::render::RenderWorld>()->scenes;
    // The first size component the service shows for box0 in world w, read from the geometry's
    // root entity. The roots are indexed by geometry index, so no name lookup is needed.
    const auto shown_size = [&](size_t w) {
        const auto& roots = host.world().get<dazoduda::scene::SceneVisualization>(scenes[w])->geoms;
        return host.world().get<dazoduda::visual::geom::GeomVisualShown>(roots[box0->index()])->state.size[0];
    };
    const float model_size = shown_size(2);
    auto unordered = overridden;
    // The world list becomes 1, 0, 2. World 2's own row is untouched and valid, yet it must not be
    // applied either.
    std::swap(unordered.worlds[0], unordered.worlds[1]);
    auto variant = overridden;
    // The entry spoiled belongs to world 0, while the check below looks at world 2. Its size
    // staying the same shows that one bad entry rejects the whole table before anything is
    // written.
    variant.states[0].selection = geometry::selection::Mesh{0};  // neither geometry has a variant set
    for (const auto& bad : {unordered, variant}) {
        velor_log_test::LogCapture log{std::string(transform::kTransformTarget)};
        transform::UpdateGeomVisuals(bad).apply(host.world());
        EXPECT_FLOAT_EQ(shown_size(2), model_size);
        EXPECT_EQ(log.messages().size(), 1u);
    }
    // The same table without the alterations is accepted and sets world 2's box to 0.3, so the
    // refusals above came from the alterations and not from the table itself.
    transform::UpdateGeomVisuals(overridden).apply(host.world());
    EXPECT_FLOAT_EQ(shown_size(2), 0.3f);
}

// Closes until the service has ended and gives the number of closes. A close
// waits about a second; under load the service's start-up alone (compiling
// its shaders on the software driver) can outlast that and the start's own
// second, and the close then says it failed and the next one asks again.
int close_until_closed(client::RenderApp& app) {
    // The cap of 60 closes, at about a second each, keeps a hung service from blocking the run for
    // more than about a minute. The count alone does not say whether the service ended, so callers
    // check is_closed() as well. It is 0 if the app was closed already.
    int closes = 0;
    while (!app.is_closed() && closes < 60) {
        app.close();
        ++closes;
    }
    return closes;
}

TEST(MainThread, TheLoopServesOneServiceAndAClientStartedAfterItReportsClosed) {
    // Written inside the callback and read after run_with_main_thread has returned, so the result
    // outlives the client, which is destroyed when the callback ends.
    bool served = false;
    {
        velor_log_test::LogCapture log{std::string(platform::kDesktopTarget)};
        main_thread::run_with_main_thread([&] {
            options::AppOptions options;
            options.headless = false;  // a window's service goes to the main thread
            auto app = client::RenderApp::start(options);
            // Without a display the window does not open and the service ends; with one, close ends it.
            close_until_closed(*app);
            served = app->is_closed();
        });
        const auto messages = log.messages();
        // Searched for, not compared as a full list, because the other messages depend on whether
        // a display is there.
        EXPECT_NE(std::find(messages.begin(), messages.end(), std::string(client::kUsingMainThread)), messages.end());
    }
    EXPECT_TRUE(served);
    velor_log_test::LogCapture log{std::string(platform::kDesktopTarget)};
    // Once the main-thread loop has ended, start still returns a usable client object, one that is
    // closed from the beginning. Callers learn of it through is_closed() or through the error of
    // their first request, not through a null pointer or an exception.
    auto app = client::RenderApp::start(options::AppOptions{});
    EXPECT_TRUE(app->is_closed());
    const auto synced = app->sync();
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().message, "Render app is closed");
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), std::string(client::kDispatchFailed)), messages.end());
    // Closing an app that is already closed, even twice, must simply return.
    app->close();
    app->close();
}

TEST(Client, CloseStopsTheServiceOnceAndLaterRequestsReportClosed) {
    velor_log_test::LogCapture log{std::string(platform::kDesktopTarget)};
    options::AppOptions options;
    options.headless = true;
    options.log_level = velor_log::Level::Info;  // the service sets the process's level
    auto app = client::RenderApp::start(options);
    EXPECT_FALSE(app->is_closed());
    const int closes = close_until_closed(*app);
    // Fatal on purpose: the expected log below assumes that the last close succeeded.
    ASSERT_TRUE(app->is_closed());
    std::vector<std::string> expected;
    // Each close before the last adds a failed pair of messages, and the last one adds the
    // successful pair. With closes = 3 the list is stopping, failed, stopping, failed, stopping,
    // stopped. A fast machine needs one close and gets two messages.
    for (int i = 1; i < closes; ++i) {
        expected.insert(expected.end(), {"Stopping render app...", "Failed to stop render app"});
    }
    expected.insert(expected.end(), {"Stopping render app...", "Render app stopped."});
    EXPECT_EQ(log.messages(), expected);
    app->close();  // the service has ended: nothing is sent or logged
    EXPECT_EQ(log.messages(), expected);
    // Requests after the end return an error of kind Closed instead of waiting for an answer that
    // cannot come.
    EXPECT_EQ(app->sync().error().kind, RenderError::Kind::Closed);
    load_model::LaunchRequest request;
    request.model = boxes();
    EXPECT_EQ(app->launch(request).error().message, "Render app is closed");
    EXPECT_EQ(app->launch(request).error().message, "Render app is closed");  // no launch left in flight
}

// One headless client on the software driver for the tests below (starting one takes a second).
class HeadlessClient : public ::testing::Test {
protected:
    // The client is shared by the whole suite, and so is its state: loaded scene, camera, visible
    // groups and options carry over from test to test. A test therefore launches the scene it
    // needs and puts back the switches it changed. The raw pointer owns the client until
    // TearDownTestSuite deletes it.
    static void SetUpTestSuite() { app_ = test_support::start_headless(320, 240).release(); }
    // Deleting the client here ends its service before the process starts tearing down its
    // statics, which a static smart pointer would not ensure.
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static client::RenderApp* app_;
};
client::RenderApp* HeadlessClient::app_ = nullptr;

TEST_F(HeadlessClient, LaunchRefusalsSendNothingAndExportIsOffByDefault) {
    load_model::LaunchRequest request;
    request.model = boxes();
    // Both refusals are decided from the request alone: first a repeat of 0, then three worlds
    // with only two offsets.
    request.repeat = 0;
    EXPECT_EQ(app_->launch(request).error().message, "repeat must be greater than 0");
    request.repeat = 3;
    request.scene_options = std::vector<std::array<float, 3>>(2);
    EXPECT_EQ(app_->launch(request).error().message, "repeat and scene_options length must be same");
    // With export off, loading the buffers is not an error, there is just nothing to load; the
    // failure appears only when a buffer is read by index.
    EXPECT_TRUE(app_->load_export_buffers());
    EXPECT_EQ(app_->read_export_buffers(0).error(), "Could not read export buffer with index :0");
    EXPECT_FALSE(app_->get_texture_handle("Anything"));
}

TEST_F(HeadlessClient, GroupVisibilityQueuesOnlyChangesAndTheClientSeesThemAtOnce) {
    // A reference to the live queue, so the checks below see commands as they are added and as the
    // sync takes them out. The sync that follows empties what earlier tests may have left.
    auto& queue = app_->states().required<command::CommandQueue>();
    ASSERT_TRUE(app_->sync());
    app_->set_group_visibility(1, true);
    // Group 1 is visible already, so asking for it again must queue nothing.
    EXPECT_TRUE(queue.commands.empty());
    app_->set_group_visibility(3, true);
    EXPECT_EQ(queue.commands.size(), 1u);
    // The mask has one bit per group: 15 is binary 1111, groups 0 to 3. It already includes group
    // 3 although no sync has sent the command yet.
    EXPECT_EQ(app_->states().required<render::DisplayGroupState>().mask, 15u);
    // Hides group 3 again for the tests that follow, and the sync then has to leave the queue
    // empty.
    app_->set_group_visibility(3, false);
    ASSERT_TRUE(app_->sync());
    EXPECT_TRUE(queue.commands.empty());
}

// Pixel (x, y) of a point seen by a camera at eye looking along +Y, up +Z.
std::array<int, 2> project(const std::array<float, 3>& p, const std::array<float, 3>& eye, float fovy, int w, int h) {
    // The distance along the view direction, which must be above 0. With fovy at 45 degrees, t is
    // about 0.414; a point 0.3 to the left at depth 2 in a 320 x 240 image gives x = -0.27 and
    // column 117, and at eye height row 120. A point on the right edge gives column 320, one past
    // the last, so callers pick points well inside the image.
    const float depth = p[1] - eye[1];
    const float t = std::tan(0.5f * fovy);
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const float x = (p[0] - eye[0]) / (depth * t * aspect);
    const float y = (p[2] - eye[2]) / (depth * t);
    // x and y run from -1 to 1 across the view. y is subtracted because image rows count downwards
    // while the camera's up points the other way.
    return {static_cast<int>(std::lround((x * 0.5f + 0.5f) * w)), static_cast<int>(std::lround((0.5f - y * 0.5f) * h))};
}

// The viewer's clear colour behind the scene (the model has no skybox).
bool background(const std::array<uint8_t, 4>& px) { return px[0] < 16 && px[1] < 16 && px[2] < 16; }
// A lit surface without a tint: neighbouring channels less than 12 apart and red above 20. The
// background ends at 15, so a very dark pixel in between counts as neither, and a failing check
// cannot pass by accident through both tests.
bool grey(const std::array<uint8_t, 4>& px) {
    return !background(px) && std::abs(px[0] - px[1]) < 12 && std::abs(px[1] - px[2]) < 12 && px[0] > 20;
}

TEST_F(HeadlessClient, ALaunchedSceneShowsItsSyncedPosesInACapture) {
    const auto model = boxes();
    load_model::LaunchRequest request;
    request.model = model;
    request.repeat = 2;
    // World 1 stands 3 m straight above world 0, so one camera position frames one world and the
    // same position raised by 3 frames the other.
    request.scene_options = std::vector<std::array<float, 3>>{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f}};
    ASSERT_TRUE(app_->launch(request));
    EXPECT_TRUE(app_->is_multi_world());

    // Two worlds at rest; world 0's box0 moved to x = -0.3 by the client.
    std::vector<velorin_core::data::InstanceState> worlds;
    for (int w = 0; w < 2; ++w) {
        worlds.push_back(velorin_hl::data::make_data(*model));
        // Computes the link poses of the rest state. It has to come before link_poses, which
        // collects them into one table, world after world.
        velorin::simulator::forward_kinematic(*model, worlds.back());
    }
    const velorin_core::data::InstanceState* views[] = {&worlds[0], &worlds[1]};
    auto poses = transform::link_poses(*model, views);
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model);
    const uint64_t box0 = viewer->get_link_by_name("box0")->index();
    const size_t links = viewer->apparent().links.size();
    // Only x of world 0's row changes. World 1's row for the same link, at links + box0, keeps its
    // rest pose, and the second capture depends on that.
    poses[box0][0] = -0.3f;

    const std::array<float, 3> eye{0.0f, -2.0f, 0.2f};
    // The model gives the angle in degrees; the factor is pi / 180, since project() takes radians.
    const float fovy = velorin::plugins::camera::cameras(*model)->free_camera.fovy * 0.017453292f;
    // A quarter turn about X, as x, y, z, w: it swings the camera's view from -Z to +Y and its up
    // from +Y to +Z, the pose project() assumes.
    app_->set_system_camera_pose(eye, std::array<float, 4>{0.70710677f, 0.0f, 0.0f, 0.70710677f});
    ASSERT_TRUE(app_->sync_poses(poses));
    auto task = app_->capture_system_camera();
    // The waiting form of sync returns after the frame has been drawn, so try_take right after it
    // finds the result without polling. A plain sync() gives no such promise.
    ASSERT_TRUE(app_->sync(true));
    auto taken = app_->states().required<capture::Captures>().try_take(task);
    ASSERT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    const auto* image = std::get_if<velor_pbr::RenderedImage>(&*taken.result);
    ASSERT_NE(image, nullptr) << std::get<capture::CaptureFailure>(*taken.result).message;
    ASSERT_EQ(image->width, 320u);
    (void)velor_pbr::write_png(::test_support::test_file("service_capture.png"), *image);
    const auto moved = project({-0.3f, 0.0f, 0.2f}, eye, fovy, 320, 240);
    const auto rest = project({0.0f, 0.0f, 0.2f}, eye, fovy, 320, 240);
    EXPECT_TRUE(grey(image->pixel(moved[0], moved[1]))) << moved[0] << "," << moved[1];
    // The old place must be empty as well; without this check a second copy of the box left at
    // rest would go unnoticed.
    EXPECT_TRUE(background(image->pixel(rest[0], rest[1])));

    // World 1 kept box0 at rest, three metres up.
    EXPECT_EQ(poses[links + box0][0], 0.0f);
    const std::array<float, 3> up_eye{0.0f, -2.0f, 3.2f};
    // No rotation is given, so the camera keeps the one set for the first capture. The projection
    // for the raised eye relies on it still looking along +Y.
    app_->set_system_camera_pose(up_eye, std::nullopt);
    auto second = app_->capture_system_camera();
    ASSERT_TRUE(app_->sync(true));
    taken = app_->states().required<capture::Captures>().try_take(second);
    ASSERT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    // The pointer refers into `taken`, which has just been overwritten, so it has to be fetched
    // again before use.
    image = std::get_if<velor_pbr::RenderedImage>(&*taken.result);
    ASSERT_NE(image, nullptr);
    const auto world1 = project({0.0f, 0.0f, 3.2f}, up_eye, fovy, 320, 240);
    const auto world1_moved = project({-0.3f, 0.0f, 3.2f}, up_eye, fovy, 320, 240);
    EXPECT_TRUE(grey(image->pixel(world1[0], world1[1])));
    EXPECT_TRUE(background(image->pixel(world1_moved[0], world1_moved[1])));
    // The service reported the system camera where the client put it (drained by the sync after the capture's).
    ASSERT_TRUE(app_->sync());
    const auto& mirror = app_->states().required<camera::CameraStateManager>();
    EXPECT_FLOAT_EQ(mirror.system_position[2], 3.2f);
}

TEST_F(HeadlessClient, GizmosShowOverTheSceneUntilTheNextSync) {
    load_model::LaunchRequest request;
    request.model = boxes();
    ASSERT_TRUE(app_->launch(request));
    const std::array<float, 3> eye{0.0f, -2.0f, 0.2f};
    app_->set_system_camera_pose(eye, std::array<float, 4>{0.70710677f, 0.0f, 0.0f, 0.70710677f});
    // Queues a capture, waits for its frame and returns a copy of the image. std::get throws if
    // the capture failed, so a failure ends the test here instead of showing up as wrong pixels.
    const auto capture = [&] {
        auto task = app_->capture_system_camera();
        EXPECT_TRUE(app_->sync(true));
        auto taken = app_->states().required<capture::Captures>().try_take(task);
        return std::get<velor_pbr::RenderedImage>(*taken.result);
    };
    const auto plain = capture();
    auto& gizmo = app_->states().required<gizmos::GizmosCommands>();
    // The axes start 1 m in front of the camera and are 0.2 long, so the middle of the X axis is
    // at x = 0.1 and the middle of the Z axis at z = 0.3, the points sampled below. The box is
    // about twice as far away and cannot cover them.
    gizmo.draw_axes({0.0f, -1.0f, 0.2f}, {0.0f, 0.0f, 0.0f, 1.0f}, 0.2f);
    gizmo.draw_grid(2, 0, 2, {0.2f, 0.2f, 0.2f}, {0.0f, -1.0f, -0.1f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f});
    // project() rounds to whole pixels; with lines three wide, the sampled pixel is still on the
    // line when the rounding is off by one.
    gizmo.set_line_width(3.0f);
    const auto drawn = capture();
    (void)velor_pbr::write_png(::test_support::test_file("gizmos.png"), drawn);
    const float fovy = velorin::plugins::camera::cameras(*boxes())->free_camera.fovy * 0.017453292f;
    const auto x_mid = project({0.1f, -1.0f, 0.2f}, eye, fovy, 320, 240);
    const auto z_mid = project({0.0f, -1.0f, 0.3f}, eye, fovy, 320, 240);
    const auto grid_mid = project({0.1f, -1.0f, -0.1f}, eye, fovy, 320, 240);  // its line along X
    const auto px = drawn.pixel(x_mid[0], x_mid[1]);
    EXPECT_GT(px[0], 200);
    EXPECT_LT(px[1], 60);
    EXPECT_LT(px[2], 60);
    const auto pz = drawn.pixel(z_mid[0], z_mid[1]);
    EXPECT_GT(pz[2], 200);
    EXPECT_LT(pz[0], 60);
    const auto pg = drawn.pixel(grid_mid[0], grid_mid[1]);
    EXPECT_GT(pg[0], 200);
    EXPECT_GT(pg[1], 200);
    EXPECT_LT(pg[2], 60);
    size_t same = 0;
    for (size_t i = 0; i < plain.rgba.size(); i += 4) {
        bool close = true;
        // A difference of up to 2 per channel counts as unchanged, which leaves room for rounding
        // between two frames.
        for (size_t c = 0; c < 3; ++c) close = close && std::abs(plain.rgba[i + c] - drawn.rgba[i + c]) <= 2;
        same += close ? 1 : 0;
    }
    // Of 320 x 240 = 76800 pixels more than 72960 must be unchanged, so the gizmos may not disturb
    // the scene around their lines.
    EXPECT_GT(same, plain.rgba.size() / 4 * 95 / 100);  // lines only
    const auto cleared = capture();  // a sync without draw calls clears them
    EXPECT_EQ(cleared.pixel(x_mid[0], x_mid[1]), plain.pixel(x_mid[0], x_mid[1]));
}

TEST_F(HeadlessClient, TheSystemCameraViewReachesTheMirrorOnlyThroughTheServicesReport) {
    load_model::LaunchRequest request;
    request.model = boxes();
    ASSERT_TRUE(app_->launch(request));
    // A frame the client waited for has sent its reports; the next sync drains them.
    const auto settle = [&] {
        auto task = app_->capture_system_camera();
        ASSERT_TRUE(app_->sync(true));
        ASSERT_TRUE(app_->sync());
    };
    settle();
    // A copy, not a reference: the mirror is about to change, and the old value is needed for the
    // comparison.
    const auto before = app_->states().required<camera::CameraStateManager>().system_position;
    camera::OrbitView view;
    view.look_at = {1.0f, 2.0f, 0.0f};
    view.distance = 0.01f;  // radius 0.05
    view.elevation = -90.0f;  // straight above
    view.azimuth = 0.0f;
    app_->set_system_camera_view(view);
    // The view is given as an orbit, and the client does not work out the position itself. Until
    // the service reports back, the mirror keeps the old one.
    EXPECT_EQ(app_->states().required<camera::CameraStateManager>().system_position, before);
    settle();
    const auto after = app_->states().required<camera::CameraStateManager>().system_position;
    // Looking straight down, the eye sits over the look-at point: the same x and y, and z raised
    // by the radius, 0 + 0.05.
    EXPECT_NEAR(after[0], 1.0f, 1e-4f);
    EXPECT_NEAR(after[1], 2.0f, 1e-4f);
    EXPECT_NEAR(after[2], 0.05f, 1e-4f);

    app_->set_main_camera(camera::CameraKey{0, 3});  // believed at once, refused by the service (logged)
    // Here the mirror does change before any sync, in contrast to the orbit view above. The model
    // has no camera at all, so this is the client's belief and not the service's answer.
    EXPECT_EQ(app_->states().required<camera::CameraStateManager>().main_camera.kind, scene::MainCamera::Kind::Scene);
    app_->set_main_camera(std::nullopt);
    EXPECT_EQ(app_->states().required<camera::CameraStateManager>().main_camera.kind, scene::MainCamera::Kind::System);
    app_->set_camera_active(0, 0, false);  // boxes_capsules has no camera: nothing gains an entry
    EXPECT_TRUE(app_->states().required<camera::CameraStateManager>().scene_active.empty());
    auto task = app_->capture_scene_camera(0, 0);
    ASSERT_TRUE(app_->sync(true));
    auto taken = app_->states().required<capture::Captures>().try_take(task);
    // A capture of a missing camera still finishes, with a failure that names the scene and
    // camera, so a caller waiting on the task is not left without a result.
    EXPECT_EQ(std::get<capture::CaptureFailure>(*taken.result).message, "Scene camera (0, 0) is not in the loaded scene");
}

TEST_F(HeadlessClient, HiddenGroupsAndScenesLeaveTheCapture) {
    load_model::LaunchRequest request;
    request.model = boxes();
    ASSERT_TRUE(app_->launch(request));
    const std::array<float, 3> eye{0.0f, -2.0f, 0.2f};
    app_->set_system_camera_pose(eye, std::array<float, 4>{0.70710677f, 0.0f, 0.0f, 0.70710677f});
    const float fovy = velorin::plugins::camera::cameras(*boxes())->free_camera.fovy * 0.017453292f;
    // Straight ahead of the camera, at the middle of the image (160, 120), where box0 rests in
    // front of an empty background. That one pixel tells whether the box is drawn.
    const auto box = project({0.0f, 0.0f, 0.2f}, eye, fovy, 320, 240);
    const auto pixel = [&] {
        auto task = app_->capture_system_camera();
        EXPECT_TRUE(app_->sync(true));
        auto taken = app_->states().required<capture::Captures>().try_take(task);
        return std::get<velor_pbr::RenderedImage>(*taken.result).pixel(box[0], box[1]);
    };
    EXPECT_TRUE(grey(pixel()));
    app_->set_group_visibility(0, false);
    EXPECT_TRUE(background(pixel()));
    // Shown again both as a check and because the group mask stays with the shared client.
    app_->set_group_visibility(0, true);
    EXPECT_TRUE(grey(pixel()));
    app_->set_all_scenes(false);
    EXPECT_TRUE(background(pixel()));
    // Naming scene 0 alone brings it back after all were hidden, so the list form can undo the
    // form that covers every scene.
    app_->set_batch_scenes({0}, true);
    EXPECT_TRUE(grey(pixel()));
}

// A box on a floor under a sun that casts shadows, in a scene that asks for
// ambient occlusion: the launch's switches decide which of them are drawn.
std::shared_ptr<const velorin_core::model::Model> sunlit_box() {
    // Mostly ambient light, which occlusion darkens, besides the sun's.
    auto world = mjcf2kvr::load_mjcf_str(R"(<mujoco>
        <visual><headlight ambient="0.6 0.6 0.6" diffuse="0.1 0.1 0.1"/></visual><worldbody>
        <light directional="true" pos="0 0 3" dir="0.4 0.3 -1" diffuse="0.3 0.3 0.3" castshadow="true"/>
        <geom type="plane" size="3 3 0.1" rgba="0.4 0.4 0.4 1"/>
        <geom type="box" pos="0 0 0.3" size="0.3 0.3 0.3" rgba="0.4 0.4 0.4 1"/>
        <geom type="box" pos="0.6 0 0.2" size="0.2 0.4 0.2" rgba="0.4 0.4 0.4 1"/>
        </worldbody></mujoco>)");
    if (!world) throw std::runtime_error("the sunlit box did not load");
    // The scene's own request for occlusion, set on the parsed document before compile_kvr
    // consumes it. With it in place, a difference between the captures comes from the launch's
    // switch.
    world->visual.ssao = true;
    auto compiled = velorin::compile::compile_kvr(std::move(*world), "");
    if (!compiled) throw std::runtime_error("the sunlit box did not compile");
    return std::make_shared<const velorin_core::model::Model>(std::move(*compiled));
}

TEST_F(HeadlessClient, TheLaunchsRenderSettingsReachTheRenderer) {
    const auto model = sunlit_box();
    // Launches the model again for each group of settings, since they travel with the launch
    // request, then captures one frame from the system camera.
    const auto capture_with = [&](scene::RenderSettings settings) {
        load_model::LaunchRequest request;
        request.model = model;
        request.render_settings = settings;
        EXPECT_TRUE(app_->launch(request));
        auto task = app_->capture_system_camera();
        EXPECT_TRUE(app_->sync(true));
        auto taken = app_->states().required<capture::Captures>().try_take(task);
        return std::get<velor_pbr::RenderedImage>(*taken.result);
    };
    // Pixels whose colour moved by more than rounding, and whether every one got darker.
    const auto compare = [](const velor_pbr::RenderedImage& a, const velor_pbr::RenderedImage& b) {
        size_t changed = 0, darker = 0;
        for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
            const int sum_a = a.rgba[i] + a.rgba[i + 1] + a.rgba[i + 2];
            const int sum_b = b.rgba[i] + b.rgba[i + 1] + b.rgba[i + 2];
            // The three channels are summed, so a shift of 2 in each gives 6 and is ignored, while
            // 7 counts. `darker` is the part of `changed` where the second image is the dimmer
            // one.
            if (std::abs(sum_a - sum_b) > 6) {
                ++changed;
                darker += sum_b < sum_a ? 1 : 0;
            }
        }
        return std::pair{changed, darker};
    };
    // The base case, with shadows and occlusion both off. The two variants are copies of it with
    // one switch turned on, so that a difference has a single cause.
    const scene::RenderSettings plain{false, false, false, false, false, true};
    scene::RenderSettings shadowed = plain;
    shadowed.enable_shadow = true;
    scene::RenderSettings occluded = plain;
    occluded.enable_ssao = true;
    const auto flat = capture_with(plain);
    // The comparisons below need a repeatable frame; if two launches with equal settings differed,
    // noise would be counted as shadow or occlusion.
    EXPECT_EQ(capture_with(plain).rgba, flat.rgba) << "the same settings draw the same image";
    const auto [shadow_changed, shadow_darker] = compare(flat, capture_with(shadowed));
    EXPECT_GT(shadow_changed, 100u) << "the sun's shadows on the ground";
    // A shadow can only take light away, so each changed pixel must be darker. Occlusion is held
    // to a looser rule below: more than half of its changed pixels.
    EXPECT_EQ(shadow_darker, shadow_changed);
    const auto [occlusion_changed, occlusion_darker] = compare(flat, capture_with(occluded));
    EXPECT_GT(occlusion_changed, 20u) << "the creases darkened";
    EXPECT_GT(occlusion_darker, occlusion_changed / 2);
}

// Counted against the viewer core's colour ramp: a hit about 1 m off (the
// sensor 1 m over the floor, its cutoff 10 m) is drawn in its blue-to-cyan
// colour, as the viewer draws it.
TEST_F(HeadlessClient, LidarHitsOfTheFirstWorldShowWhileAskedForColouredByDistance) {
    auto world = mjcf2kvr::load_mjcf_str(
        "<mujoco><worldbody><geom type=\"plane\" size=\"5 5 0.1\" rgba=\"0.2 0.2 0.2 1\"/>"
        "<site name=\"eye\" pos=\"0 0 1\" euler=\"180 0 0\"/></worldbody></mujoco>");
    ASSERT_TRUE(world);
    namespace ks = korvane_scene_descriptor::sensor;
    ks::LidarSensor scanner;
    scanner.site = "eye";
    scanner.cutoff = 10.0f;
    scanner.exclude = ks::LidarExclude::None_;
    // Eight by eight rays within 20 degrees to either side give 64 points. The site is turned over
    // by its 180 degree euler angle, so the rays go down to the floor, and the outer ones travel
    // only a little more than the 1 m of the middle.
    scanner.pattern = ks::lidar_pattern::Grid{8, 8, {-20.0f, 20.0f}, {-20.0f, 20.0f}};
    world->sensors.lidar.push_back(scanner);
    auto compiled = velorin::compile::compile_kvr(std::move(*world), "");
    ASSERT_TRUE(compiled);
    const auto model = std::make_shared<const velorin_core::model::Model>(std::move(*compiled));
    auto state = velorin_hl::data::make_data(*model);
    ASSERT_TRUE(velorin::simulator::step(*model, state));
    velorin::simulator::forward_kinematic(*model, state);
    const auto clouds = lidar::compute_render_lidar_clouds(*model, state);
    ASSERT_EQ(clouds.size(), 1u);
    ASSERT_EQ(clouds[0].points.size(), 64u);
    for (const auto& p : clouds[0].points) {
        EXPECT_TRUE(p.hit);
        // The points are in world coordinates: a hit on the floor has z = 0, not the 1 m it lies
        // from the sensor.
        EXPECT_NEAR(p.z, 0.0f, 1e-4f);
    }

    load_model::LaunchRequest request;
    request.model = model;
    ASSERT_TRUE(app_->launch(request));
    // Identity rotation looks along -Z, so from 3 m up the camera sees the floor patch with the
    // hits directly below it.
    app_->set_system_camera_pose(std::array<float, 3>{0.0f, 0.0f, 3.0f}, std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f});
    const velorin_core::data::InstanceState* views[] = {&state};
    // The linear ramp colour at 1 m of a 10 m cutoff, as the capture's sRGB bytes.
    const auto ramp = dazoduda::lidar_point_cloud::ramp_color(1.0f, 10.0f);
    // The standard sRGB curve scaled to bytes: a straight line near black, a power curve above. 0
    // gives 0 and 1 gives 255 * (1.055 - 0.055) = 255. The ramp colour is linear and could not be
    // compared with the image's bytes without it.
    const auto srgb = [](float c) { return 255.0f * (c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f); };
    const auto coloured = [&] {
        auto task = app_->capture_system_camera();
        // This sync takes the world states, not just poses, because the hits are computed from a
        // state. It also carries any option changed since the last call.
        EXPECT_TRUE(app_->sync_worlds(*model, views, true));
        auto taken = app_->states().required<capture::Captures>().try_take(task);
        const auto& image = std::get<velor_pbr::RenderedImage>(*taken.result);
        size_t count = 0;
        for (size_t i = 0; i < image.rgba.size(); i += 4) {
            bool near = true;
            // All three channels must be within 24 of the ramp colour. The margin covers hits
            // slightly beyond 1 m, whose colour is a little further along the ramp.
            for (size_t c = 0; c < 3; ++c) near = near && std::abs(image.rgba[i + c] - srgb(ramp[c])) < 24.0f;
            count += near ? 1 : 0;
        }
        return count;
    };
    // Nothing is drawn until the option is on. This also shows that the grey floor has no pixel
    // that would pass for the ramp colour.
    EXPECT_EQ(coloured(), 0u);
    app_->states().required<command::Tracked<options::AppOptions>>().get_mut().lidar_points_visible = true;
    EXPECT_GT(coloured(), 64u) << "every hit drawn in its distance's colour";
    // Turning the option off must remove points already shown, and it leaves the shared client as
    // the test found it.
    app_->states().required<command::Tracked<options::AppOptions>>().get_mut().lidar_points_visible = false;
    EXPECT_EQ(coloured(), 0u);  // cleared
}

TEST_F(HeadlessClient, ADynamicTextureReachesTheClientAsAZeroAtlasToSend) {
    // A copy that can be changed: boxes() is shared with the other tests. The textures have to be
    // added before the launch, which is when the client creates its images for them.
    auto model = std::make_shared<velorin_core::model::Model>(*boxes());
    korvane_scene_descriptor::visuals::Texture screen;
    screen.source = korvane_scene_descriptor::visuals::DynamicTextureDesc{64, 32, 3, true};
    auto& textures = model->get_mut<velorin_hl::model::mesh::MeshModelSet>().textures;
    textures["screen"] = screen;
    // Neither stops the service nor the client: they keep their 1x1 placeholders.
    screen.source = korvane_scene_descriptor::visuals::DynamicTextureDesc{8, 8, 2, false};
    textures["two_channels"] = screen;
    // 100000 x 100000 pixels of 3 bytes would be 30 GB for a single world, before the atlas for
    // four.
    screen.source = korvane_scene_descriptor::visuals::DynamicTextureDesc{100000, 100000, 3, false};
    textures["huge"] = screen;
    load_model::LaunchRequest request;
    request.model = model;
    request.repeat = 4;
    ASSERT_TRUE(app_->launch(request));
    const auto handle = app_->get_texture_handle("screen");
    ASSERT_TRUE(handle);
    // Names are matched with their case: "Screen" is not "screen", and the lookup comes back empty
    // instead of failing.
    EXPECT_FALSE(app_->get_texture_handle("Screen"));
    auto& images = app_->states().required<asset::AssetSet<asset::Image>>();
    const asset::Image* image = images.get((*handle)->id());
    ASSERT_NE(image, nullptr);
    // Four worlds of 64 x 32 are laid out two by two: 2 * 64 = 128 wide and 2 * 32 = 64 high.
    EXPECT_EQ(image->data->width, 128u);
    EXPECT_EQ(image->data->height, 64u);
    EXPECT_EQ(image->data->channels, 3);
    EXPECT_EQ(std::count(image->data->bytes.begin(), image->data->bytes.end(), 0), 128 * 64 * 3);
    ASSERT_TRUE(image->atlas);
    EXPECT_EQ(image->atlas->instance_count, 4u);
    // The new atlas is marked as changed, so the next sync sends it. After that sync the mark is
    // gone, and the same image is not sent again until it is modified.
    EXPECT_EQ(images.status((*handle)->id()), asset::ModificationStatus::Update);
    for (const char* kept : {"two_channels", "huge"}) {
        const auto small = app_->get_texture_handle(kept);
        ASSERT_TRUE(small);
        EXPECT_EQ(images.get((*small)->id())->data->width, 1u);
    }
    ASSERT_TRUE(app_->sync());
    EXPECT_FALSE(images.status((*handle)->id()));
}

TEST_F(HeadlessClient, SceneCamerasOfTwoWorldsSeeEachTheirOwnSyncedWorld) {
    const auto model = test_support::camera_box();
    // The box goes under world 1's camera only, through the worlds' own data.
    test_support::launch_box_under_world1(*app_, model);
    // Both captures are asked for before one sync, so the two cameras are drawn in the same frame
    // and from the same synced states.
    auto in_world0 = app_->capture_scene_camera(0, 0);
    auto in_world1 = app_->capture_scene_camera(1, 0);
    ASSERT_TRUE(app_->sync(true));
    auto& captures = app_->states().required<capture::Captures>();
    const auto image0 = test_support::take_image(captures, in_world0);
    const auto image1 = test_support::take_image(captures, in_world1);
    (void)velor_pbr::write_png(::test_support::test_file("scene_camera_world1.png"), image1);
    EXPECT_TRUE(test_support::is_red(image1.pixel(160, 120)));
    EXPECT_FALSE(test_support::is_red(image0.pixel(160, 120)));

}

}  // namespace
}  // namespace velor_render

namespace velor_render {
namespace {

TEST(BatchingClient, BatchImagesTileEveryWorldsCameraAndWithoutExportThereIsNoBatchBuffer) {
    // These tests start their own client, because batching is chosen in the options a service
    // starts with and the shared one runs without it.
    options::AppOptions options;
    options.batch_enabled = true;
    auto app = test_support::start_headless(160, 120, options);
    test_support::launch_box_under_world1(*app, test_support::camera_box());
    auto batch = app->capture(capture::CaptureTarget::batch_image(0));
    // The model has one camera, index 0, so index 1 has no batch image. This request and the
    // buffer one must fail on their own, without spoiling the valid capture made in the same sync.
    auto past = app->capture(capture::CaptureTarget::batch_image(1));
    auto buffer = app->capture(capture::CaptureTarget::batch_buffer(0));
    ASSERT_TRUE(app->sync(true));
    auto& captures = app->states().required<capture::Captures>();
    auto image = captures.try_take(batch);
    ASSERT_EQ(image.kind, capture::TakeStatus::Kind::Result);
    const auto& tiled = std::get<velor_pbr::RenderedImage>(*image.result);
    // Two worlds: a square of 2 x 2 tiles of the views' smaller side (120).
    ASSERT_EQ(tiled.width, 240u);
    ASSERT_EQ(tiled.height, 240u);
    // Tiles are 120 pixels square and fill the rows from the left, so (60, 60) and (180, 60) are
    // the middles of the first two. The unused third tile starts the second row and stays zero,
    // alpha included.
    EXPECT_FALSE(test_support::is_red(tiled.pixel(60, 60)));  // world 0's tile
    EXPECT_TRUE(test_support::is_red(tiled.pixel(180, 60)));  // world 1's tile
    EXPECT_EQ(tiled.pixel(60, 180), (std::array<uint8_t, 4>{0, 0, 0, 0}));  // no third world
    const auto failure = [&](const capture::CaptureTask& task) {
        auto taken = captures.try_take(task);
        return std::get<capture::CaptureFailure>(*taken.result).message;
    };
    EXPECT_EQ(failure(past), capture::kNoBatchImage);
    EXPECT_EQ(failure(buffer), capture::kNoBatchBuffer);
}

TEST(BatchingClient, ADepthCamerasBatchImageHoldsEachWorldsDepth) {
    auto loaded = velorin::loader::load_model(std::filesystem::path(VELORIN_SCENES_DIR) / "camera_box.xml");
    ASSERT_TRUE(loaded);
    // The model is still private to this test here; the change must come before it is wrapped as a
    // shared const model for the launch.
    velorin::plugins::camera::cameras_mut(*loaded)->cameras[0].depth_only = true;
    const auto model = std::make_shared<const velorin_core::model::Model>(std::move(*loaded));
    options::AppOptions options;
    options.batch_enabled = true;
    auto app = test_support::start_headless(160, 120, options);
    test_support::launch_box_under_world1(*app, model);
    auto batch = app->capture(capture::CaptureTarget::batch_image(0));
    ASSERT_TRUE(app->sync(true));
    const auto image = test_support::take_image(app->states().required<capture::Captures>(), batch);
    ASSERT_EQ(image.width, 240u);
    // One depth value per pixel of the whole tiled image, 240 x 240, stored row by row. The lookup
    // below uses that width as its stride.
    ASSERT_EQ(image.depth.size(), size_t{240} * 240);
    const auto depth = [&](uint32_t x, uint32_t y) { return image.depth[size_t{y} * 240 + x]; };
    // The camera 3 m over the ground; world 1's box top 0.4 m up under it.
    EXPECT_NEAR(depth(60, 60), 3.0f, 1e-3f);
    // The camera's height less the box top: 3.0 - 0.4 = 2.6. World 0 has no box under its camera
    // and reads the full 3.0.
    EXPECT_NEAR(depth(180, 60), 2.6f, 1e-3f);
    EXPECT_TRUE(std::isinf(depth(60, 180))) << "no third world";
}

// Under Xvfb (a ctest entry runs it through xvfb-run); skipped without a display.
TEST(WindowedService, AWindowShowsTheSceneAnswersCapturesAndEndsOnClose) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    options::AppOptions options;
    options.fps = 60;
    options.left_panel_visible = true;  // the "Scenes" and "Gizmos" tabs drawn over the view
    service::ServiceConfig config;
    config.width = 320;
    config.height = 240;
    // A counter shared with the service. The test keeps its own reference through `config`, so it
    // can go on reading it while the service runs.
    config.frames = std::make_shared<std::atomic<uint64_t>>(0);
    auto app = client::RenderApp::start(options, config);
    ASSERT_FALSE(app->is_closed());
    // Paced by the window, not by requests: frames come while nothing is asked.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for more than one frame, with a 10 second limit in case the window draws none; the
    // check after the loop then reports it. The steady clock keeps the limit right if the system
    // time is changed.
    while (config.frames->load() <= 1u && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(config.frames->load(), 1u);
    load_model::LaunchRequest request;
    request.model = boxes();
    ASSERT_TRUE(app->launch(request));
    auto task = app->capture_system_camera();
    ASSERT_TRUE(app->sync(true));
    auto taken = app->states().required<capture::Captures>().try_take(task);
    ASSERT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    const auto* image = std::get_if<velor_pbr::RenderedImage>(&*taken.result);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->width, 320u) << "the window's 3D view, as the viewer's";
    // No one has touched the window, so the input mirrored from the service must be empty and not
    // hold stray keys.
    EXPECT_TRUE(app->states().required<input::Input>().keyboard.pressed.empty());
    // Widgets over the window's view: an image in the corner, a viewport the model has no camera for.
    auto& widgets = app->states().required<widget::Widgets>();
    const std::vector<uint8_t> white(16 * 16 * 4, 255);
    auto white_image = app->states().required<asset::AssetSet<asset::Image>>().add(
        *asset::Image::from_pixels(white, 16, 16, 4, true, false));
    widget::WidgetLayout corner;
    // A quarter of the view's width. Both widgets share the layout, so the viewport without a
    // camera is laid out just as the image is.
    corner.width = widget::LayoutValue::percent(25);
    widgets.add(std::make_unique<widget::ImageWidget>(corner, white_image.first));
    widgets.add(std::make_unique<widget::CameraViewport>(corner, 0, 0));
    ASSERT_TRUE(app->sync(true));
    // The second waited sync shows that the service still answers after a frame with the widgets
    // in it, the one for a missing camera included.
    ASSERT_TRUE(app->sync(true));
    app->states().required<command::Tracked<options::AppOptions>>().get_mut().left_panel_visible = false;
    ASSERT_TRUE(app->sync());
    app->close();
    // close waits a second for the service; a slow machine may need longer to tear a window down.
    const auto closing = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the single close above to take effect and sends no further ones, unlike
    // close_until_closed. The loop only watches the state, for at most 20 seconds.
    while (!app->is_closed() && std::chrono::steady_clock::now() < closing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(app->is_closed());
}

}  // namespace
}  // namespace velor_render
