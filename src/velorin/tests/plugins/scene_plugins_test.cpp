// Cameras, lights and Gaussian splats of a compiled scene.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/scene.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/gaussian_splat.hpp"
#include "velorin/plugins/light.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using korvane_math::Vec3;
using velorin::plugins::camera::CameraData;
using velorin::plugins::camera::CameraModel;

// Two free bodies, the second with a fixed child merged into it 0.3 along y.
constexpr std::string_view kTwoBodies = R"(<mujoco><option timestep="0.01"/><worldbody>
    <body name="a" pos="0 0 1"><freejoint/><geom type="sphere" size="0.1" mass="1"/></body>
    <body name="b" pos="1 0 1"><freejoint/><geom type="sphere" size="0.1" mass="1"/>
      <body name="b_tip" pos="0 0.3 0"><geom type="sphere" size="0.05" mass="0.1"/></body></body>
    </worldbody></mujoco>)";

// Returns a reference into the scene description, so edits through it must come before the world
// is compiled. The lookup result is dereferenced directly: the name has to exist.
kvr::multibody::link::Link& link_named(kvr::World& world, const std::string& name) {
    return *world.hierarchy.find_link_mut(name);
}

// Searches the graph's execution order by stage name, so it tells whether a stage is scheduled in
// that particular graph.
bool graph_has(const velorin_core::pipeline::StageGraph& graph, std::string_view stage) {
    for (const auto& entry : graph.order()) {
        if (graph.node(entry.id).name == stage) return true;
    }
    return false;
}

TEST(Cameras, CompiledListResolutionAndStages) {
    auto bare = velorin_test::model_of(velorin_test::world_of(kTwoBodies));
    // Without cameras the compiled list still exists but is empty, and neither pipeline pays for a
    // camera stage.
    EXPECT_TRUE(velorin::plugins::camera::cameras(bare)->cameras.empty());
    for (const auto* graph : {&bare.get<velorin_hl::pipeline::Pipelines>().step,
                              &bare.get<velorin_hl::pipeline::Pipelines>().forward_kinematic}) {
        EXPECT_FALSE(graph_has(*graph, "UpdateCamerasStage"));
    }

    kvr::World world = velorin_test::world_of(kTwoBodies);
    kvr::visuals::Camera wide;
    wide.name = "wide";
    wide.resolution_x = 640;
    // A height of 1 compiles to no resolution at all, as the check on cameras[0] shows, while the
    // tip camera, which sets none, ends up with 640 by 480.
    wide.resolution_y = 1;
    world.hierarchy.cameras.push_back(wide);
    kvr::visuals::Camera tip;
    tip.name = "tip";
    tip.position = Vec3{{0.0f, 0.0f, 0.2f}};
    link_named(world, "b_tip").cameras.push_back(tip);
    auto model = velorin_test::model_of(world);
    const CameraModel& cameras = *velorin::plugins::camera::cameras(model);
    // World-level cameras come before those on links, so wide is entry 0 and tip is entry 1;
    // by_name maps to these same positions.
    ASSERT_EQ(cameras.cameras.size(), 2u);
    EXPECT_FALSE(cameras.cameras[0].resolution);
    EXPECT_EQ(cameras.cameras[1].resolution, (std::pair<uint64_t, uint64_t>{640, 480}));
    EXPECT_EQ(cameras.cameras[1].link, 2u);  // a, b, b_tip in walk order
    EXPECT_EQ(cameras.by_name.at("tip"), 1u);
    EXPECT_TRUE(graph_has(model.get<velorin_hl::pipeline::Pipelines>().step, "UpdateCamerasStage"));
    EXPECT_TRUE(graph_has(model.get<velorin_hl::pipeline::Pipelines>().forward_kinematic, "UpdateCamerasStage"));

    // The merged link's camera starts where the link frame puts it.
    auto data = velorin_hl::data::make_data(model);
    // No step has run yet: make_data alone must give valid poses. Body b at (1, 0, 1), the tip
    // offset (0, 0.3, 0) and the camera offset (0, 0, 0.2) add up to (1, 0.3, 1.2).
    const auto& pose = data.get<CameraData>().poses[1];
    EXPECT_NEAR(pose.position[0], 1.0f, 1e-6f);
    EXPECT_NEAR(pose.position[1], 0.3f, 1e-6f);
    EXPECT_NEAR(pose.position[2], 1.2f, 1e-6f);
}

// A FixedLocal camera on the falling body b's merged tip.
struct Tracking {
    // Share of the remaining distance covered per second; zero means no limit, so the camera jumps
    // straight to its desired place.
    float speed = 0.0f;
    kvr::visuals::RotationTrack rotation = kvr::visuals::RotationTrack::FixedLocal;
    std::optional<std::string> target;
};

// The camera position before and after one step, with the place it was heading for during that
// step.
struct TrackedRun {
    Vec3 before, desired_after, after;
};

TrackedRun track(const Tracking& t) {
    kvr::World world = velorin_test::world_of(kTwoBodies);
    kvr::visuals::Camera camera;
    camera.position = Vec3{{0.0f, 0.0f, 0.2f}};
    camera.position_track = kvr::visuals::PositionTrack::FixedLocal;
    camera.rotation_track = t.rotation;
    camera.track_position_speed = t.speed;
    camera.track_target = t.target;
    link_named(world, "b_tip").cameras.push_back(camera);
    auto model = velorin_test::model_of(world);
    auto data = velorin_hl::data::make_data(model);
    // Lets b fall for a while, so that the camera has a distance to cover in the measured step.
    // With a body at rest, before and desired would coincide and any fraction would pass.
    for (int i = 0; i < 20; ++i) velorin::simulator::step(model, data);
    const Vec3 before = data.get<CameraData>().poses[0].position;
    velorin::simulator::step(model, data);
    // These transforms must belong to the same moment the camera stage worked from. After 20 steps
    // b falls about 2 cm per step, far more than the 1e-5 tolerance of the comparison.
    const auto& link = data.get<velorin_core::data::GlobalTransforms>().transforms;
    // b's low link carries the merged tip; the tip frame is 0.3 along its y.
    const auto& frame = link[model.get<velorin::plugins::camera::LowTrackModel>().entries[0].low_link];
    // The low link has b's frame, so the merged tip's offset (0, 0.3, 0) and the camera's own (0,
    // 0, 0.2) are summed before being rotated into the world.
    const Vec3 desired = frame.position + frame.rotation * Vec3{{0.0f, 0.3f, 0.2f}};
    return {before, desired, data.get<CameraData>().poses[0].position};
}

TEST(Cameras, FixedLocalTrackingFractions) {
    const struct {
        const char* name;
        float speed;
        float fraction;  // of the way moved in one step
    } cases[] = {{"NoLimit", 0.0f, 1.0f}, {"TenPercent", 10.0f, 0.1f}, {"OvershootClamped", 1000.0f, 1.0f}};
    // The fraction is speed times the 0.01 s timestep, held at 1: speed 10 gives 0.1, and speed
    // 1000 would give 10 and overshoot, so it moves exactly the whole way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackedRun run = track({c.speed});
        for (int k = 0; k < 3; ++k) {
            const float expected = run.before[k] + c.fraction * (run.desired_after[k] - run.before[k]);
            EXPECT_NEAR(run.after[k], expected, 1e-5f);
        }
    }
}

// A look-at rotation cannot be built in either case, and the camera must keep its starting one
// instead of failing. An unknown target name is accepted when the scene is compiled and simply has
// no effect.
TEST(Cameras, LookAtWithoutUsableDirectionKeepsItsRotation) {
    // Target named but absent, and a target right below (looking straight down).
    for (const char* target : {"nowhere", "b"}) {
        SCOPED_TRACE(target);
        kvr::World world = velorin_test::world_of(kTwoBodies);
        kvr::visuals::Camera camera;
        // Puts the camera 1 above b's origin on b itself, so with target b the view direction
        // stays (0, 0, -1) throughout the fall and has no horizontal part to settle the turn about
        // it.
        camera.position = Vec3{{0.0f, 0.0f, 1.0f}};
        camera.position_track = kvr::visuals::PositionTrack::FixedLocal;
        camera.rotation_track = kvr::visuals::RotationTrack::LookAtLink;
        camera.track_target = target;
        link_named(world, "b").cameras.push_back(camera);
        auto model = velorin_test::model_of(world);
        auto data = velorin_hl::data::make_data(model);
        for (int i = 0; i < 5; ++i) velorin::simulator::step(model, data);
        const auto& q = data.get<CameraData>().poses[0].rotation;
        EXPECT_EQ(q.w, 1.0f);
        // The check on w alone would miss a NaN in the vector part, which is what normalising a
        // zero-length direction would leave.
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
    }
}

TEST(Cameras, LookAtTurnsTowardsTheTarget) {
    kvr::World world = velorin_test::world_of(kTwoBodies);
    kvr::visuals::Camera camera;
    camera.position = Vec3{{0.0f, -2.0f, 1.0f}};
    camera.position_track = kvr::visuals::PositionTrack::FixedWorld;
    camera.rotation_track = kvr::visuals::RotationTrack::LookAtLink;
    camera.track_target = "a";
    world.hierarchy.cameras.push_back(camera);
    auto model = velorin_test::model_of(world);
    auto data = velorin_hl::data::make_data(model);
    // Only the kinematics are run, so a has not fallen: the camera at (0, -2, 1) sees it at (0, 0,
    // 1), and the view direction should be (0, 1, 0).
    velorin::simulator::forward_kinematic(model, data);
    const auto& pose = data.get<CameraData>().poses[0];
    // −z of the camera points from it to a's origin.
    const Vec3 view = pose.rotation.rotation_matrix() * Vec3{{0.0f, 0.0f, -1.0f}};
    // Link a is entry 1 in these transforms, whereas the compiled light list numbers it 0; the two
    // index spaces must not be mixed.
    const auto& a = data.get<velorin_core::data::GlobalTransforms>().transforms[1].position;
    const Vec3 to_target = a - pose.position;
    // The view vector has unit length because it is a rotated unit axis, so dividing by the other
    // length is enough. A cosine within 1e-5 of 1 allows an angle of about 0.0045 rad.
    const float cosine = korvane_math::dot(view, to_target) / korvane_math::norm(to_target);
    EXPECT_NEAR(cosine, 1.0f, 1e-5f);
}

// Link indices count the links as described, before merging: a is 0, b is 1 and b_tip is 2,
// although b_tip is later folded into b.
TEST(LightsAndSplats, WholeSceneLinkNumbering) {
    kvr::World world = velorin_test::world_of(kTwoBodies);
    kvr::visuals::Light lamp;
    lamp.mode = kvr::visuals::track_mode::TargetBody{"nobody"};
    world.hierarchy.lights.push_back(lamp);
    link_named(world, "a").lights.push_back({});
    link_named(world, "b_tip").lights.push_back({});
    kvr::gaussian_splat::GaussianSplat splat;
    splat.asset = "cloud";
    splat.position = Vec3{{0.0f, 0.0f, 0.5f}};
    link_named(world, "b").gaussian_splats.push_back(splat);
    world.assets.gaussian_clouds.emplace("cloud",
                                         kvr::gaussian_splat::GaussianCloudSpec{{"clouds/c.ply", std::nullopt}});

    auto model = velorin_test::model_of(world);
    const auto& lights = model.get<velorin::plugins::light::Lights>().lights;
    ASSERT_EQ(lights.size(), 3u);
    // The world-level light is listed first and has no link; the others follow in link order.
    EXPECT_FALSE(lights[0].link);
    EXPECT_EQ(lights[1].link, 0u);
    EXPECT_EQ(lights[2].link, 2u);
    // The target stays a name through compilation, so one that matches no body is kept and raises
    // no error.
    EXPECT_EQ(std::get<kvr::visuals::track_mode::TargetBody>(lights[0].light.mode).value, "nobody");

    const auto& splats = model.get<velorin::plugins::gaussian_splat::GaussianSplatModel>();
    ASSERT_EQ(splats.instances.size(), 1u);
    EXPECT_EQ(splats.instances[0].link, 1u);
    // The position stays relative to the link: 0.5 as given, without b's height of 1 added.
    EXPECT_EQ(splats.instances[0].splat.position[2], 0.5f);
    EXPECT_TRUE(splats.assets.contains("cloud"));

    // A scene without lights or splats still gets both model entries, only empty, so readers can
    // call get without testing for presence first.
    auto empty = velorin_test::model_of(velorin_test::world_of(kTwoBodies));
    EXPECT_TRUE(empty.get<velorin::plugins::light::Lights>().lights.empty());
    EXPECT_TRUE(empty.get<velorin::plugins::gaussian_splat::GaussianSplatModel>().instances.empty());
}

TEST(LightsAndSplats, UnknownCloudNamesTheSplat) {
    kvr::World world = velorin_test::world_of(kTwoBodies);
    kvr::gaussian_splat::GaussianSplat splat;
    splat.asset = "cloud";
    link_named(world, "a").gaussian_splats.push_back(splat);
    // Calls the compiler directly because the error itself is under test. The splat refers to a
    // cloud that was not added to the assets, and as it has no name the message falls back to a
    // placeholder.
    auto model = velorin::compile::compile_kvr(world, "");
    ASSERT_FALSE(model);
    EXPECT_EQ(common_compiler::error::display(model.error()),
              "Gaussian splat '<unnamed>' references unknown asset 'cloud'.");
}

}  // namespace

namespace {

// A link spinning about the vertical at 1 rad/s, its origin 1 above the world's.
TEST(Cameras, TrackingModesOnASpinningLink) {
    // The box is centred on the vertical hinge axis, so gravity exerts no torque about it and the
    // spin stays steady.
    kvr::World world = velorin_test::world_of(R"(<mujoco><option timestep="0.01"/><worldbody>
        <body name="spin" pos="0 0 1"><joint name="z" type="hinge" axis="0 0 1"/>
          <geom type="box" size="0.1 0.1 0.1" mass="1"/></body></worldbody></mujoco>)");
    const struct {
        kvr::visuals::PositionTrack track;
        bool on_link;
    } cameras[] = {{kvr::visuals::PositionTrack::FixedWorld, true},
                   {kvr::visuals::PositionTrack::FixedLocal, true},
                   {kvr::visuals::PositionTrack::FixedLocal, false}};
    // All three cameras share the offset (1, 0, 0), so differences in their final positions come
    // from the tracking mode and from where they are attached.
    for (const auto& c : cameras) {
        kvr::visuals::Camera camera;
        camera.position = Vec3{{1.0f, 0.0f, 0.0f}};
        camera.position_track = c.track;
        (c.on_link ? link_named(world, "spin").cameras : world.hierarchy.cameras).push_back(camera);
    }
    auto model = velorin_test::model_of(world);
    auto data = velorin_hl::data::make_data(model);
    data.query<velorin_core::data::DofKinematics&>().vel[0] = 1.0f;
    for (int i = 0; i < 50; ++i) velorin::simulator::step(model, data);
    velorin::simulator::forward_kinematic(model, data);  // a step poses cameras before it moves the links
    const float angle = data.get<velorin_core::data::DofKinematics>().pos[0];
    // After 50 steps of 0.01 s at 1 rad/s the angle is about 0.5 rad. Without a clear turn, the
    // two link cameras would sit at the same place and the cases below would prove nothing.
    ASSERT_GT(angle, 0.4f);
    const auto& poses = data.get<CameraData>().poses;  // world-level camera first
    // The camera attached last is entry 0, since it belongs to the world, and FixedLocal has no
    // moving frame to follow there. FixedWorld adds the unrotated offset to the link origin (0, 0,
    // 1), giving (1, 0, 1); FixedLocal rotates it first, giving roughly (0.88, 0.48, 1) at 0.5
    // rad.
    const struct {
        const char* name;
        size_t camera;
        Vec3 expected;
    } cases[] = {{"WorldCameraStays", 0, Vec3{{1.0f, 0.0f, 0.0f}}},
                 {"FixedWorldKeepsItsOffsetAxes", 1, Vec3{{1.0f, 0.0f, 1.0f}}},
                 {"FixedLocalTurnsWithTheLink", 2, Vec3{{std::cos(angle), std::sin(angle), 1.0f}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(poses[c.camera].position[k], c.expected[k], 1e-5f);
    }
}

}  // namespace
