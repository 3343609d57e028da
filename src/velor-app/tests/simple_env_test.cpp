// The uniform-colour environment light: nothing without settings, lights on
// the cameras that lack one, cube fills once per change across views, and
// the lights taken away on disabling.

#include "velor_app/render/simple_env.hpp"

#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "velor_app/asset/assets.hpp"

namespace {

using namespace velor_app;
using namespace velor_app::render;

class SimpleEnvTest : public ::testing::Test {
protected:
    // The plugin is added and the app finished before anything is put into the render world, so
    // the fake backend and the views are in place for the first update.
    void SetUp() override {
        app.add_plugin(std::make_unique<SimpleEnvPlugin>());
        app.finish();
        render().insert_resource(RenderBackendRef{backend});
        render().spawn_with(ExtractedView3d{});
        render().spawn_with(ExtractedView3d{});  // two views: still one fill per change
    }
    World& render() { return app.render()->world(); }
    // Inserts a whole new config. Tests that change a single field go through resource_mut
    // instead, which must count as a change as well.
    void configure(SimpleEnvConfig config) { app.world().insert_resource(config); }

    std::shared_ptr<velor_app_test::FakeBackend> backend = std::make_shared<velor_app_test::FakeBackend>();
    App app;
};

TEST_F(SimpleEnvTest, WithoutSettingsNothingIsMadeOrWritten) {
    const Entity camera = app.world().spawn_with(Camera3d{});
    app.update();
    app.update();
    EXPECT_FALSE(app.world().has_resource<SimpleEnvResources>());
    EXPECT_FALSE(app.world().has<EnvironmentMapLight>(camera));
    // The main world has no config in this test, yet the render world still holds one, disabled,
    // together with placeholder cubes. Code on the render side can therefore read both without
    // checking for absence.
    EXPECT_FALSE(render().resource<SimpleEnvConfig>()->enabled);
    EXPECT_EQ(render().resource<SimpleEnvResources>()->diffuse, simple_env_placeholders().diffuse);
    EXPECT_TRUE(render().resource<SimpleEnvModified>()->flag.raised());  // raised at start, with no effect
    EXPECT_TRUE(backend->fills.empty());
}

TEST_F(SimpleEnvTest, EnablingLightsTheCamerasWithoutOneAndFillsTheCubesOnce) {
    const Entity bare = app.world().spawn_with(Camera3d{});
    // A camera with its own light, whose intensity of 7 must survive, and which must not get the
    // SimpleEnvLight marker.
    const Entity own = app.world().spawn_with(Camera3d{}, EnvironmentMapLight{{}, {}, 7.0f});
    configure({{0.5f, 0.5f, 0.5f, 1.0f}, 300.0f, true});
    app.update();
    ASSERT_TRUE(app.world().has_resource<SimpleEnvResources>());
    // A copy of the handles, so the comparisons after later frames do not depend on a pointer into
    // the world.
    const SimpleEnvResources cubes = *app.world().resource<SimpleEnvResources>();
    const auto* images = app.world().resource<asset::Assets<velor_image::ImageAsset>>();
    EXPECT_EQ(images->get(cubes.diffuse.id())->width, 32u);
    EXPECT_EQ(images->get(cubes.specular.id())->mip_levels, 5u);
    ASSERT_TRUE(app.world().has<SimpleEnvLight>(bare));
    EXPECT_EQ(app.world().get<EnvironmentMapLight>(bare)->intensity, 300.0f);
    EXPECT_EQ(app.world().get<EnvironmentMapLight>(bare)->diffuse_map, cubes.diffuse);
    EXPECT_FALSE(app.world().has<SimpleEnvLight>(own));
    EXPECT_EQ(app.world().get<EnvironmentMapLight>(own)->intensity, 7.0f);
    // Further frames without a change: the fill count must stay at 1 despite two views and three
    // updates.
    app.update();
    app.update();
    ASSERT_EQ(backend->fills.size(), 1u);
    EXPECT_EQ(backend->fills[0].first, cubes.diffuse.untyped_id());
    EXPECT_EQ(backend->fills[0].second, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
}

TEST_F(SimpleEnvTest, ChangesRewriteAndDisablingRemovesTheAddedLights) {
    const Entity camera = app.world().spawn_with(Camera3d{});
    configure({{0.5f, 0.5f, 0.5f, 1.0f}, 300.0f, true});
    // Lets the first fill settle. The count taken afterwards is a baseline, so the checks below
    // measure what each change adds.
    for (int i = 0; i < 3; ++i) app.update();
    const size_t fills = backend->fills.size();
    // Changes the alpha alone. The new value has to reach the uniform buffer, the bind group and
    // the recorded fill within a single update.
    app.world().resource_mut<SimpleEnvConfig>()->color[3] = 0.9f;
    app.update();
    EXPECT_EQ(render().resource<SimpleEnvUniformBuffer>()->color[3], 0.9f);
    EXPECT_EQ(render().resource<SimpleEnvBindGroup>()->color[3], 0.9f);
    EXPECT_EQ(backend->fills.size(), fills + 1);
    EXPECT_EQ(backend->fills.back().second[3], 0.9f);
    // Intensity goes to the camera's light and is not part of a fill, but a change to any of the
    // config counts, so the cubes are written again.
    app.world().resource_mut<SimpleEnvConfig>()->intensity = 50.0f;
    app.update();
    EXPECT_EQ(app.world().get<EnvironmentMapLight>(camera)->intensity, 50.0f);
    EXPECT_EQ(backend->fills.size(), fills + 2);  // same colour, written again
    app.world().resource_mut<SimpleEnvConfig>()->enabled = false;
    app.update();
    EXPECT_FALSE(app.world().has<EnvironmentMapLight>(camera));
    EXPECT_FALSE(app.world().has<SimpleEnvLight>(camera));
    // Disabling takes the lights and markers off the cameras but keeps the cube images, so they
    // are still there when the light is enabled again.
    EXPECT_TRUE(app.world().has_resource<SimpleEnvResources>());
    // Spawned while the light is disabled. On enabling, it must be lit in the same update as the
    // camera that had lost its light.
    const Entity later = app.world().spawn_with(Camera3d{});
    app.world().resource_mut<SimpleEnvConfig>()->enabled = true;
    app.update();
    EXPECT_TRUE(app.world().has<SimpleEnvLight>(camera));
    EXPECT_TRUE(app.world().has<SimpleEnvLight>(later));
}

}  // namespace
