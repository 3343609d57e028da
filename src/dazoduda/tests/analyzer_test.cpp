#include "dazoduda/analyzer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "dazoduda/event.hpp"
#include "support.hpp"
#include "ui_support.hpp"

namespace dazoduda::analyzer {
namespace {

constexpr std::string_view kArm = R"(<mujoco><worldbody>
    <body name="upper"><joint type="hinge"/><joint type="slide"/><geom name="u" size="0.1" mass="1"/><geom size="0.05" mass="1"/>
      <body name="lower" pos="0 0 -0.3"><joint type="ball"/><geom size="0.1" mass="1"/></body>
    </body>
    <body pos="1 0 0"><freejoint/><geom size="0.1" mass="1"/></body>
    </worldbody></mujoco>)";

TEST(PanicAnalysis, TheLimitItselfIsNotFlagged) {
    EXPECT_FALSE(velocity_flagged(1e6f));
    EXPECT_FALSE(velocity_flagged(-1e6f));
    EXPECT_TRUE(velocity_flagged(1000000.1f));
    EXPECT_TRUE(velocity_flagged(NAN));
    EXPECT_TRUE(velocity_flagged(-INFINITY));
}

TEST(PanicAnalysis, FlaggedVelocitiesGiveTheirLinksOnce) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(kArm), 2);
    const auto viewer = *velorin_hl::model::view::SceneTreeViewer::create(*loop.sim().model());
    const uint64_t upper = viewer.apparent().link_by_name.at("upper");
    const uint64_t lower = viewer.apparent().link_by_name.at("lower");
    const auto [first, end] = link_velocity_range(viewer, upper);
    EXPECT_EQ(end - first, 2u);  // hinge and slide
    const auto [lower_first, lower_end] = link_velocity_range(viewer, lower);
    EXPECT_EQ(lower_end - lower_first, 3u);  // ball
    auto& vel = loop.sim().instances_mut()[0].data.get_mut<velorin_core::data::kinematics::DofKinematics>().vel;
    vel[first] = NAN;
    vel[first + 1] = 2e6f;
    vel[link_velocity_range(viewer, lower).first] = 1e6f;
    // World 1 only: not analysed.
    loop.sim().instances_mut()[1].data.get_mut<velorin_core::data::kinematics::DofKinematics>().vel.assign(
        viewer.low_scene().num_dof_vel, NAN);
    EXPECT_EQ(analyze(loop.sim()), (std::map<uint64_t, uint64_t>{{upper, kLargeDofVelocity}}));

    const LinkLines lines = link_lines(loop.sim(), upper, kLargeDofVelocity);
    EXPECT_EQ(lines.header, fmt::format("Link[{}]", upper));
    EXPECT_EQ(lines.name, "upper");
    EXPECT_EQ(lines.geoms_header, "List[2]");
    EXPECT_EQ(lines.geoms, (std::vector<std::string>{"[0]u", "[1]<unnamed>"}));
    EXPECT_EQ(lines.velocities, "[nan, 2000000]");
}

TEST(PanicAnalysis, APanicOpensTheWindowAndClosingItClearsTheReport) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(kArm));
    loop.app.add_plugin(std::make_unique<PanicAnalyzerPlugin>());
    velor_app::World& world = loop.app.world();
    EXPECT_FALSE(world.resource<AnalysisReport>()->links);
    world.trigger(event::PanicEvent{});
    ASSERT_TRUE(world.resource<AnalysisReport>()->links);
    EXPECT_TRUE(world.resource<AnalysisReport>()->links->empty());

    dazoduda_test::UiFrames ui;
    auto window = [&] { analyze_window(world); };
    ui.frame(window);
    ImGuiWindow* panel = ImGui::FindWindowByName("Panic Analysis");
    ASSERT_NE(panel, nullptr);
    // The close button sits at the right end of the title bar.
    const ImRect title = panel->TitleBarRect();
    const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                       (title.Min.y + title.Max.y) * 0.5f);
    ui.pointer = close;
    ui.frame(window);
    ui.click(close.x, close.y, window);
    EXPECT_FALSE(world.resource<AnalysisReport>()->links);
}

}  // namespace
}  // namespace dazoduda::analyzer
