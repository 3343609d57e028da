// The lights a spawn makes: shared between worlds or each world's own, and
// riding on the bodies that carry them.
#include <gtest/gtest.h>

#include <vector>

#include "dazoduda/command.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "support.hpp"
#include "velor_pbr/render_layers.hpp"
#include "velorin/simulator/velorin.hpp"

namespace {

using render_toolkit::app::Light3d;
using velor_pbr::LightKind;

// A sun over the world and a lamp half a metre above a falling box.
constexpr std::string_view kSunAndLamp = R"(<mujoco><option timestep="0.002"/><worldbody>
    <light name="sun" directional="true" pos="0 0 5" dir="0 0 -1"/>
    <geom type="plane" size="1 1 0.1"/>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1"/>
      <light name="lamp" pos="0 0 0.5" dir="0 0 -1" cutoff="30"/>
    </body>
    </worldbody></mujoco>)";

// The lights of that kind, the head light left out.
std::vector<velor_app::Entity> lights(velor_app::World& world, LightKind kind) {
    // The camera's head light is also a Light3d, but it does not come from the scene file and
    // would upset the counts.
    std::vector<velor_app::Entity> out;
    for (const auto e : world.with<Light3d>()) {
        if (world.get<Light3d>(e)->light.kind == kind && !world.has<dazoduda::visual::CameraHeadLight>(e)) {
            out.push_back(e);
        }
    }
    return out;
}

// Spawns the scene as four worlds, 3 apart along x (0, 3, 6 and 9). A failed assertion here
// returns from this helper only; the calling test goes on.
void spawn_four(velor_app::World& world, bool share) {
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(4);
    for (size_t w = 0; w < 4; ++w) settings.instances[w].offset = {3.0f * float(w), 0.0f, 0.0f};
    settings.share_lights_between_envs = share;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(kSunAndLamp), settings));
}

TEST(SceneLights, FourWorldsSpawnEachDirectionalLightOnceAndShareTheRestOnlyWhenAsked) {
    // Sharing and not sharing are tried in two separate apps, so that the lights of one spawn are
    // not counted with those of the other.
    dazoduda_test::VisualApp shared;
    spawn_four(shared.world(), true);
    // Every world's layers: an empty mask lights every instance, the second
    // layer blocks (the worlds' grounds) too.
    const auto suns = lights(shared.world(), LightKind::Directional);
    // One sun for four worlds. Four copies would light the scene four times over, which is why the
    // count below is again one although sharing is off.
    ASSERT_EQ(suns.size(), 1u);
    EXPECT_TRUE(shared.world().get<Light3d>(suns[0])->light.layers.empty());
    const auto lamps = lights(shared.world(), LightKind::Spot);
    ASSERT_EQ(lamps.size(), 1u) << "world 0's lamp, shared";
    EXPECT_TRUE(shared.world().get<Light3d>(lamps[0])->light.layers.empty());

    dazoduda_test::VisualApp own;
    spawn_four(own.world(), false);
    ASSERT_EQ(lights(own.world(), LightKind::Directional).size(), 1u);
    const auto own_lamps = lights(own.world(), LightKind::Spot);
    // With sharing off the lamps are no longer merged: 4 worlds with 1 lamp in each give 4.
    ASSERT_EQ(own_lamps.size(), 4u);
    std::vector<velor_pbr::LayerMask> expected, got;
    // Builds the mask each world should have and looks it up among the lamps, so the order in
    // which the entities are stored does not matter. A lamp given another world's layers would
    // leave its own world's mask unfound.
    for (uint32_t w = 0; w < 4; ++w) expected.push_back(velor_pbr::world_layers(w, 4, velor_pbr::kLayersPerWorld));
    for (const auto e : own_lamps) got.push_back(own.world().get<Light3d>(e)->light.layers);
    for (const auto& mask : expected) {
        EXPECT_NE(std::find(got.begin(), got.end(), mask), got.end()) << "each world's lamp on its own layers";
    }
}

TEST(SceneLights, ALampRidesOnItsFallingBody) {
    dazoduda_test::VisualApp one;
    // Default settings, which spawn a single world, so there is one lamp to follow.
    dazoduda::io::SceneLoadingSettings settings;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(one.world(), dazoduda_test::loaded(kSunAndLamp), settings));
    const auto lamps = lights(one.world(), LightKind::Spot);
    ASSERT_EQ(lamps.size(), 1u);
    const auto scene = one.world().resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    const auto& vis = *one.world().get<dazoduda::scene::SceneVisualization>(scene);
    // The falling box is the last body in the scene text, so its link is the last one in the list.
    const auto box = vis.links.back();
    dazoduda_test::lift_tick_budgets(one.world());
    for (int frame = 0; frame < 30; ++frame) one.app.update();
    const auto& body = *one.world().get<render_toolkit::Transform>(box);
    // Guards the comparisons below: if the box had not moved, a lamp left at its starting place
    // would pass them too.
    ASSERT_LT(body.translation.z(), 0.99f) << "the box fell";
    const auto& lamp = *one.world().get<render_toolkit::Transform>(lamps[0]);
    EXPECT_NEAR(lamp.translation.x(), body.translation.x(), 1e-4f);
    EXPECT_NEAR(lamp.translation.y(), body.translation.y(), 1e-4f);
    // The lamp is placed 0.5 up in the body's own frame. The box falls without turning, so this
    // stays 0.5 along the world's z.
    EXPECT_NEAR(lamp.translation.z(), body.translation.z() + 0.5f, 1e-3f);
    // A light shines along its local -z. Turning that axis by the lamp's rotation gives the
    // direction of the beam, which must still be straight down.
    const auto down = render_toolkit::rotate(lamp.rotation, korvane_math::Vec3{{0.0f, 0.0f, -1.0f}});
    EXPECT_NEAR(down.z(), -1.0f, 1e-3f);
}

}  // namespace

namespace {

// A lamp on a body at 1.5 m aiming at a mark 1 m along +x on the floor.
constexpr std::string_view kAimedLamp = R"(<mujoco><worldbody>
    <body name="mark" pos="1 0 0.05"><geom type="sphere" size="0.05"/></body>
    <body name="lamp" pos="0 0 1.5"><geom type="sphere" size="0.05"/>
      <light mode="targetbody" target="mark" pos="0 0 0" dir="0 0 -1" cutoff="25"/>
    </body>
    </worldbody></mujoco>)";

// The lamp's own dir points straight down, so a target that was ignored would give (0, 0, -1) and
// fail in x.
TEST(SceneLights, ATargetBodyLampAimsAtItsTarget) {
    dazoduda_test::VisualApp one;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(one.world(), dazoduda_test::loaded(kAimedLamp), {}));
    // One update is run before reading, so that the lamp's transform reflects its target.
    one.app.update();
    const auto lamps = lights(one.world(), LightKind::Spot);
    ASSERT_EQ(lamps.size(), 1u);
    const auto& lamp = *one.world().get<render_toolkit::Transform>(lamps[0]);
    EXPECT_NEAR(lamp.translation.z(), 1.5f, 1e-4f);
    const auto along = render_toolkit::rotate(lamp.rotation, korvane_math::Vec3{{0.0f, 0.0f, -1.0f}});
    // From the lamp at (0, 0, 1.5) to the mark at (1, 0, 0.05) is (1, 0, -1.45); only the
    // direction is compared, so it is normalised.
    const auto expected = render_toolkit::normalized(korvane_math::Vec3{{1.0f, 0.0f, -1.45f}});
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(along[i], expected[i], 1e-3f) << i;
}

}  // namespace
