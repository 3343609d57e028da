// Lidar scans as point clouds: the colour ramp, the point size bounds, the
// clouds of world 0 with a miss drawn at its beam's cutoff, and the cloud
// entities following the feature switch.

#include <gtest/gtest.h>

#include <limits>

#include "dazoduda/lidar_point_cloud.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "support.hpp"

namespace {

namespace lpc = dazoduda::lidar_point_cloud;

// Compares channel by channel, within 1e-6 because the expected values are decimal literals; a
// failure prints the index of the channel that differs.
void expect_color(const std::array<float, 3>& got, const std::array<float, 3>& want) {
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-6f) << c;
}

// The second argument of ramp_color is the distance at which the ramp ends: 25 of 10 gives the
// same red as 10 of 10, so distances past the end are clamped rather than extrapolated or wrapped
// round.
TEST(LidarPointCloud, TheRampRunsFromBlueThroughCyanAndYellowToRed) {
    expect_color(lpc::ramp_color(0.0f, 10.0f), {0.0f, 0.25f, 1.0f});
    expect_color(lpc::ramp_color(10.0f, 10.0f), {1.0f, 0.05f, 0.0f});
    expect_color(lpc::ramp_color(25.0f, 10.0f), {1.0f, 0.05f, 0.0f});
    expect_color(lpc::ramp_color(5.0f, 10.0f), {0.5f, 0.975f, 0.425f});
    // A size of 0.1 is raised to 0.5 and one of 500 lowered to 128, whatever the second argument
    // says. That argument is the fallback, used when no size is given at all.
    EXPECT_FLOAT_EQ(lpc::point_size(0.1f, 3.0f), 0.5f);
    EXPECT_FLOAT_EQ(lpc::point_size(500.0f, 3.0f), 128.0f);
    EXPECT_FLOAT_EQ(lpc::point_size(std::nullopt, 3.0f), 3.0f);
    // NaN gives the fallback of 20, while zero is a real number that is too small and so is raised
    // to the minimum instead of being replaced by the fallback.
    EXPECT_FLOAT_EQ(lpc::color_distance(std::numeric_limits<float>::quiet_NaN(), 20.0f), 20.0f);
    EXPECT_FLOAT_EQ(lpc::color_distance(0.0f, 20.0f), lpc::kMinColorDistance);
}

TEST(LidarPointCloud, FillingUsesTheNearerOfColourDistanceAndCutoffAndSkipsMisses) {
    lpc::LidarCloud cloud;
    cloud.max_distance = 4.0f;
    // The first point is a hit 2 away, the second a miss lying at the cloud's own limit of 4.
    cloud.points = {{1, 2, 3, 2.0f, true}, {0, 0, 4, 4.0f, false}};
    velor_pbr::outputs::PointCloud buffer;
    // The largest value makes the next increment overflow, which is how the test reaches the wrap.
    buffer.revision = std::numeric_limits<uint64_t>::max();
    lpc::fill_cloud(false, cloud, buffer, 7.0f, 50.0f);
    ASSERT_EQ(buffer.points.size(), 1u);
    EXPECT_EQ(buffer.points[0].position_size, (std::array<float, 4>{1, 2, 3, 7}));
    // The hit lies 2 along a ramp of length 4, the smaller of 50 and 4, so its colour is that of
    // 0.5 on a ramp of length 1. With D = 50 it would sit at 0.04, close to blue.
    const auto half = lpc::ramp_color(0.5f, 1.0f);
    EXPECT_EQ(buffer.points[0].color, (std::array<float, 4>{half[0], half[1], half[2], 1.0f})) << "D = min(50, 4)";
    EXPECT_EQ(buffer.revision, 1u) << "the revision wraps past 0";
    // With the first argument true the miss is drawn as well. The size of 2, not 3, shows that a
    // fill replaces the buffer's old points instead of adding to them.
    lpc::fill_cloud(true, cloud, buffer, 7.0f, 50.0f);
    EXPECT_EQ(buffer.points.size(), 2u);
    EXPECT_EQ(buffer.revision, 2u);
}

// A floor, a lidar 3 m over it looking down and one looking up at nothing.
constexpr std::string_view kLidars = R"(<mujoco><option timestep="0.005"/><asset>
    <lidar name="beam" hscan="1" vscan="1" hrange="0 0" vrange="0 0" cutoff="10"/></asset>
  <worldbody><geom name="floor" type="plane" size="20 20 0.1"/>
    <site name="down" pos="1 0 3" euler="180 0 0"/><site name="up" pos="2 0 3"/></worldbody>
  <sensor><lidar name="down" asset="beam" site="down"/><lidar name="up" asset="beam" site="up"/></sensor></mujoco>)";

TEST(LidarPointCloud, WorldZerosCloudsFollowTheScanAndTheSwitch) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(kLidars), 2);
    velor_app::World& world = loop.app.world();
    loop.app.update();
    const auto& clouds = world.resource<lpc::RenderLidarPoints>()->clouds;
    // Two worlds are running, yet there are two clouds and not four: one for each lidar of world
    // 0, in the order of the sensors.
    ASSERT_EQ(clouds.size(), 2u);
    ASSERT_EQ(clouds[0].points.size(), 1u);
    const lpc::LidarPoint hit = clouds[0].points[0];
    EXPECT_TRUE(hit.hit);
    EXPECT_NEAR(hit.x, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.z, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.distance, 3.0f, 1e-4f);
    const lpc::LidarPoint miss = clouds[1].points[0];
    EXPECT_FALSE(miss.hit);
    EXPECT_NEAR(miss.x, 2.0f, 1e-4f);
    // The beam starts at z = 3 and goes up without meeting anything, so the point lies at 3 + 10 =
    // 13.
    EXPECT_NEAR(miss.z, 13.0f, 1e-4f) << "drawn at the cutoff along its beam";
    EXPECT_FLOAT_EQ(miss.distance, 10.0f);
    EXPECT_TRUE(world.with<lpc::LidarCloudKey>().empty()) << "new clouds wait for the world's visuals";

    // The world's root, drawn at its offset: the clouds' points are in the world's frame.
    const korvane_math::Vec3 offset{{2.0f, 0.0f, 0.0f}};
    // The test makes the root by hand and attaches it to the scene entity of world 0; the next
    // update then finds a parent and spawns the cloud entities.
    const velor_app::Entity root = world.spawn_with(render_toolkit::Transform{offset});
    world.insert(world.resource<dazoduda::render::RenderWorld>()->scenes[0],
                 dazoduda::scene::SceneVisualization{{}, {}, {}, root, 0});
    loop.app.update();
    const auto entities = world.with<lpc::LidarCloudKey>();
    ASSERT_EQ(entities.size(), 2u);
    for (const velor_app::Entity e : entities) {
        EXPECT_EQ(world.get<lpc::LidarCloudParent>(e)->parent, root);
        EXPECT_EQ(world.get<render_toolkit::Transform>(e)->translation, offset) << "placed under its parent";
        EXPECT_EQ(world.get<render_toolkit::app::RenderPlacement>(e)->world, 0u) << "on its world's layers";
        const size_t drawn = world.get<velor_pbr::outputs::PointCloud>(e)->points.size();
        // Lidar 0 hit the floor and has one point to draw. Lidar 1 keeps its entity although its
        // one point, a miss, is left out.
        EXPECT_EQ(drawn, world.get<lpc::LidarCloudKey>(e)->lidar == 0 ? 1u : 0u) << "misses are not drawn";
    }
    // Moves the root from x = 2 to x = 4. Comparing the whole entity list afterwards catches a
    // despawn and respawn, which the count alone would not.
    world.get_mut<render_toolkit::Transform>(root)->translation = 2.0f * offset;
    loop.app.update();
    EXPECT_EQ(world.with<lpc::LidarCloudKey>(), entities) << "the entities are kept and refilled";
    EXPECT_EQ(world.get<render_toolkit::Transform>(entities[0])->translation, 2.0f * offset) << "and follow the parent";

    world.resource_mut<lpc::LidarPointCloudSettings>()->enabled = false;
    loop.app.update();
    EXPECT_TRUE(world.with<lpc::LidarCloudKey>().empty()) << "disabling despawns every cloud that frame";
    EXPECT_TRUE(world.resource<lpc::RenderLidarPoints>()->clouds.empty());
}

}  // namespace
