/*
 * Tests which links the panic analyzer reports for runaway joint velocities, and how its window
 * presents them. One test writes velocities straight into loaded worlds; the blow-up tests step a
 * world under huge gravity until a step failure is recorded, trigger the panic event and then
 * reset the data. The report must therefore hold its own copy of the velocities.
 */
#include "dazoduda/analyzer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dazoduda/event.hpp"
#include "support.hpp"
#include "ui_support.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"

namespace dazoduda::analyzer {
namespace {

// The joints give 2 velocities for upper (hinge and slide), 3 for lower (ball) and 6 for the free
// body. Upper carries one named and one unnamed geom, so the listing shows both forms.
constexpr std::string_view kArm = R"(<mujoco><worldbody>
    <body name="upper"><joint type="hinge"/><joint type="slide"/><geom name="u" size="0.1" mass="1"/><geom size="0.05" mass="1"/>
      <body name="lower" pos="0 0 -0.3"><joint type="ball"/><geom size="0.1" mass="1"/></body>
    </body>
    <body pos="1 0 0"><freejoint/><geom size="0.1" mass="1"/></body>
    </worldbody></mujoco>)";

TEST(PanicAnalysis, TheLimitItselfIsNotFlagged) {
    EXPECT_FALSE(velocity_flagged(1e6f));
    EXPECT_FALSE(velocity_flagged(-1e6f));
    // Floats near 1e6 are 0.0625 apart, so this literal is stored as 1000000.125, just past the
    // limit.
    EXPECT_TRUE(velocity_flagged(1000000.1f));
    // NaN compares false with any number, so a plain "greater than the limit" test would miss it.
    EXPECT_TRUE(velocity_flagged(NAN));
    EXPECT_TRUE(velocity_flagged(-INFINITY));
}

TEST(PanicAnalysis, FlaggedVelocitiesGiveTheirLinksOnce) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(kArm), 2);
    const auto viewer = *velorin_hl::model::view::SceneTreeViewer::create(*loop.sim().model());
    const uint64_t upper = viewer.apparent().link_by_name.at("upper");
    const uint64_t lower = viewer.apparent().link_by_name.at("lower");
    // The range is half-open: `end` is one past the link's last velocity.
    const auto [first, end] = link_velocity_range(viewer, upper);
    EXPECT_EQ(end - first, 2u);  // hinge and slide
    const auto [lower_first, lower_end] = link_velocity_range(viewer, lower);
    EXPECT_EQ(lower_end - lower_first, 3u);  // ball
    auto& vel = loop.sim().instances_mut()[0].data.get_mut<velorin_core::data::kinematics::DofKinematics>().vel;
    vel[first] = NAN;
    // A second flagged velocity in the same link must not add a second entry.
    vel[first + 1] = 2e6f;
    // Exactly the limit, so lower has to stay out of the result.
    vel[link_velocity_range(viewer, lower).first] = 1e6f;
    // World 1 only: not analysed.
    loop.sim().instances_mut()[1].data.get_mut<velorin_core::data::kinematics::DofKinematics>().vel.assign(
        viewer.low_scene().num_dof_vel, NAN);
    EXPECT_EQ(analyze(loop.sim()), (std::map<uint64_t, uint64_t>{{upper, kLargeDofVelocity}}));

    // The velocities are passed apart from the simulator, which lets the test after the reset show
    // the report's saved ones.
    const LinkLines lines =
        link_lines(loop.sim(), upper, kLargeDofVelocity,
                   loop.sim().instances()[0].data.get<velorin_core::data::kinematics::DofKinematics>().vel);
    EXPECT_EQ(lines.header, fmt::format("Link[{}]", upper));
    EXPECT_EQ(lines.name, "upper");
    EXPECT_EQ(lines.geoms_header, "List[2]");
    EXPECT_EQ(lines.geoms, (std::vector<std::string>{"[0]u", "[1]<unnamed>"}));
    EXPECT_EQ(lines.velocities, "[nan, 2000000]");
}

// Under a gravity of -1e9 the free box falls until its step fails; the capsule turns about the vertical, so
// gravity gives it no speed.
constexpr std::string_view kBoxAndCapsule = R"(<mujoco><option gravity="0 0 -1e9"/><worldbody>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
    <body name="capsule" pos="2 0 1"><joint type="hinge" axis="0 0 1"/>
      <geom name="rod" type="capsule" size="0.05" fromto="0 0 0 0.3 0 0" mass="1"/></body>
    </worldbody></mujoco>)";

// The world stepped until its step fails, then the panic and, as the viewer does next, the reset.
void fail_and_reset(dazoduda_test::HeadlessLoop& loop) {
    // The plug-in has to be in place before the event below is triggered.
    loop.app.add_plugin(std::make_unique<PanicAnalyzerPlugin>());
    // step() is expected to return true even for the step that fails; the failure is read from the
    // instance data. The cap ends a run that does not fail, and the assertion after the loop tells
    // the two endings apart.
    for (int i = 0; i < 100000 && velorin_core::pipeline::constraints::last_step_failure(loop.instance().data) ==
                                      velorin_core::pipeline::constraints::StepFailure::None;
         ++i) {
        ASSERT_TRUE(loop.sim().step());
    }
    ASSERT_NE(velorin_core::pipeline::constraints::last_step_failure(loop.instance().data),
              velorin_core::pipeline::constraints::StepFailure::None);
    // The event comes before the reset, because the reset wipes the velocities the report needs.
    loop.app.world().trigger(event::PanicEvent{});
    loop.sim().reset_data();
}

TEST(PanicAnalysis, TheWindowShowsTheFreeBodyThatBlewUpWithItsBaseVelocitiesAfterTheReset) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(kBoxAndCapsule));
    fail_and_reset(loop);
    const auto viewer = *velorin_hl::model::view::SceneTreeViewer::create(*loop.sim().model());
    const uint64_t box = viewer.apparent().link_by_name.at("box");
    const auto* report = loop.app.world().resource<AnalysisReport>();
    ASSERT_TRUE(report->links);
    EXPECT_EQ(*report->links, (std::map<uint64_t, uint64_t>{{box, kLargeDofVelocity}}));  // not the calm capsule
    const LinkLines lines = link_lines(loop.sim(), box, kLargeDofVelocity, report->velocities);
    EXPECT_EQ(lines.header, fmt::format("Link[{}]", box));
    EXPECT_EQ(lines.name, "box");
    // Its six base velocities as the failed step left them (the world itself is reset): falling along z.
    const auto [first, end] = link_velocity_range(viewer, box);
    ASSERT_EQ(end - first, 6u);
    // Gravity acts along z, the third of the six velocities, so the x entry must stay below the
    // limit while first + 2 passes it.
    EXPECT_FALSE(velocity_flagged(report->velocities[first]));
    EXPECT_TRUE(velocity_flagged(report->velocities[first + 2]));
    EXPECT_TRUE(lines.velocities.starts_with("[0, 0, -1")) << lines.velocities;  // beyond -1e10
    EXPECT_EQ(std::count(lines.velocities.begin(), lines.velocities.end(), ','), 5) << lines.velocities;
    // Zero here and a huge value in the report together show that the report kept a copy.
    EXPECT_EQ(loop.instance().data.get<velorin_core::data::kinematics::DofKinematics>().vel[first + 2], 0.0f);
}

TEST(PanicAnalysis, AFreeBoxAloneIsListed) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(R"(<mujoco><option gravity="0 0 -1e9"/><worldbody>
        <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
        </worldbody></mujoco>)"));
    fail_and_reset(loop);
    // The box is the model's one body, so its link index is 0.
    EXPECT_EQ(*loop.app.world().resource<AnalysisReport>()->links,
              (std::map<uint64_t, uint64_t>{{0, kLargeDofVelocity}}));
}

TEST(PanicAnalysis, APanicOpensTheWindowAndClosingItClearsTheReport) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(kArm));
    loop.app.add_plugin(std::make_unique<PanicAnalyzerPlugin>());
    velor_app::World& world = loop.app.world();
    EXPECT_FALSE(world.resource<AnalysisReport>()->links);
    // The world has not been stepped, so no velocity is flagged: the report holds an empty map,
    // which is different from the nullopt of a closed window.
    world.trigger(event::PanicEvent{});
    ASSERT_TRUE(world.resource<AnalysisReport>()->links);
    EXPECT_TRUE(world.resource<AnalysisReport>()->links->empty());

    dazoduda_test::UiFrames ui;
    auto window = [&] { analyze_window(world); };
    // ImGui can find a window by name once a frame has submitted it, so one frame is drawn first.
    ui.frame(window);
    ImGuiWindow* panel = ImGui::FindWindowByName("Panic Analysis");
    ASSERT_NE(panel, nullptr);
    // The close button sits at the right end of the title bar.
    const ImRect title = panel->TitleBarRect();
    const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                       (title.Min.y + title.Max.y) * 0.5f);
    // Gives the pointer a frame over the button before the click.
    ui.pointer = close;
    ui.frame(window);
    ui.click(close.x, close.y, window);
    EXPECT_FALSE(world.resource<AnalysisReport>()->links);
}

}  // namespace
}  // namespace dazoduda::analyzer
