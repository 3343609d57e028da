/*
 * Checks the HUD from the inside out: first the frame-rate counter, then the text built from a
 * simulator and that counter, then the plugin that puts the text into a world. The text cases call
 * the builders directly, while the plugin cases run whole application updates and read the
 * resulting components and resources.
 */
#include "dazoduda/hud.hpp"

#include <gtest/gtest.h>

#include "dazoduda/app.hpp"
#include "support.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"

namespace dazoduda::hud {
namespace {

TEST(HudRate, FlooredEverySixtyFramesAndSaturated) {
    FpsCounter counter;
    // Sixty ticks add up to about 1.0001 s, so the rate is 60 / 1.0001 = 59.99, floored to 59; the
    // 59th tick publishes nothing yet.
    for (int i = 0; i < 59; ++i) counter.tick(1.0001f / 60.0f);
    EXPECT_EQ(counter.fps, 0u);
    counter.tick(1.0001f / 60.0f);
    EXPECT_EQ(counter.fps, 59u);
    EXPECT_EQ(counter.frames, 0u);
    EXPECT_EQ(counter.elapsed, 0.0f);

    FpsCounter still;
    // Sixty frames over zero seconds is an infinite rate, which clamps to the largest 32-bit
    // unsigned value.
    for (int i = 0; i < 60; ++i) still.tick(0.0f);
    EXPECT_EQ(still.fps, 4294967295u);
    EXPECT_EQ(saturating_rate(0, 0.0f), 0u);  // NaN
}

TEST(HudText, TheFirstInstancesBlock) {
    velorin::simulator::Velorin empty;
    EXPECT_EQ(hud_text(empty, nullptr), "");
    FpsCounter counter;
    counter.fps = 60;
    EXPECT_EQ(hud_text(empty, &counter), "FPS: 60\n");

    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere), 2);
    auto& data = loop.sim().instances_mut()[0].data;
    // An instance without frame data shows "-", whereas a simulator with no instances adds no
    // block.
    data.remove<velorin::plugins::frame::FrameData>();
    EXPECT_EQ(hud_text(loop.sim(), &counter), "FPS: 60\n-");

    velorin::plugins::frame::FrameData frame;
    frame.frame_count = 12;
    frame.mean_cost = 0.002f;
    data.insert(std::move(frame));
    // With no solver report, both iteration lines fall back to zeros.
    data.remove<velorin_core::pipeline::constraints::SolveConstraintsReport>();
    EXPECT_EQ(simulation_block(loop.sim()), "nsteps: 12\nstep: 2.000 ms\niter_u: 0/0.00\niter_e: 0/0.00\n            ");
}

TEST(HudPlugin, TextSpawnedForTheUiCameraAndRewrittenEveryFrame) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
    velor_app::World& world = loop.app.world();
    world.spawn_with(app::UiCamera{});
    loop.app.add_plugin(std::make_unique<HudViewPlugin>(true));
    loop.app.update();
    const auto huds = world.with<Hud, HudText>();
    ASSERT_EQ(huds.size(), 1u);
    EXPECT_EQ(world.get<HudText>(huds[0])->content, "FPS: 0\n-") << "the update runs before the first step";
    loop.app.update();
    const std::string& text = world.get<HudText>(huds[0])->content;
    // Only the prefix is compared, since the step time that follows is measured and varies between
    // runs.
    EXPECT_EQ(text.rfind("FPS: 0\nnsteps: 2\nstep: ", 0), 0u) << text;
    EXPECT_EQ(world.resource<FpsCounter>()->frames, 2u);
}

TEST(HudPlugin, WithoutACameraTheApplicationStops) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<HudViewPlugin>(false));
    app.world().insert_resource(velorin::simulator::Velorin{});
    app.update();
    ASSERT_TRUE(app.exit_requested());
    EXPECT_FALSE(app.exit_requested()->success());
    EXPECT_EQ(app.exit_requested()->reason, kNoCamera) << "the run's caller is told why";
    EXPECT_EQ(app.world().resource<FpsCounter>(), nullptr);
}

}  // namespace
}  // namespace dazoduda::hud
