/*
 * Checks how costly simulation islands are found, listed and outlined. A settled scene gives a
 * constraint report, the analysis turns that into islands above a cost threshold, and the window
 * and the red boxes are fed from the stored list. The Ctrl+P hotkey sets a request that
 * update_perf_report serves, pausing the editor and clearing the request. The tests either call
 * these steps by hand in that order or let whole app updates run them. Most state is shared
 * through world resources: the settings, the island report and the outlines.
 */
#include "dazoduda/perfvis.hpp"

#include <gtest/gtest.h>

#include "render_toolkit/gizmos.hpp"
#include "render_toolkit/input.hpp"
#include "support.hpp"
#include "ui_support.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"

namespace dazoduda::perfvis {
namespace {

// A two-world headless loop with the plugin under test added. The loop is a member with its own
// initializer, so it exists before the constructor body adds the plugin to it.
struct Fixture {
    dazoduda_test::HeadlessLoop loop{dazoduda_test::model_file("boxes_capsules.kvr.json"), 2};
    velor_app::World& world() { return loop.app.world(); }
    Fixture() {
        loop.app.add_plugin(std::make_unique<PerfVisPlugin>());
        // The islands are read from the constraint report, so it is switched on before any step is
        // taken.
        loop.sim().model_mut()->get_mut<velorin_core::pipeline::constraints::ConstraintsReportModel>().enabled = true;
    }
    // Steps the simulation 300 times so that the bodies come to rest on one another and
    // constraints exist. A failing step ends this helper, not the test that called it.
    void settle() {
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(loop.sim().step());
    }
};

// The cost must exceed the threshold: an island that costs exactly the threshold is left out.
TEST(PerfAnalysis, AnIslandAtTheThresholdIsNotListed) {
    Fixture f;
    // A threshold of -1 lies below any real cost, so an empty result here can't be blamed on the
    // filter.
    EXPECT_TRUE(analysis_bad_perf_islands(f.loop.sim(), -1.0).empty()) << "no report before a step";
    f.settle();
    const auto all = analysis_bad_perf_islands(f.loop.sim(), -1.0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].island, 0u);
    EXPECT_GT(all[0].constraints, 0u);
    EXPECT_LE(all[0].bounds_min[2], all[0].bounds_max[2]);
    // Island 0's own cost becomes the threshold, so it must drop out. Other islands may still be
    // listed if they cost more, hence the loop over the result instead of a test for emptiness.
    const auto at = analysis_bad_perf_islands(f.loop.sim(), all[0].cost_ms);
    for (const IslandPerf& island : at) EXPECT_NE(island.island, 0u);
    EXPECT_EQ(island_row(all[0])[0], "0");
    // The cost is the row's second column and is rounded to three decimals: 1.23456 becomes
    // "1.235".
    EXPECT_EQ(island_row(IslandPerf{{}, {}, 1.23456, 2, 12, 3, 40})[1], "1.235");
}

TEST(PerfAnalysis, CtrlPWhileRunningOpensAnalysesAndPausesOnce) {
    Fixture f;
    f.settle();
    // The editor starts in play mode but paused, so the first chord must be ignored.
    f.loop.with_editor(korvane_editor::PlayState::Playing, true);
    auto& keys = f.world().init_resource<render_toolkit::Keys>();
    keys.press(render_toolkit::KeyCode::ControlLeft);
    keys.press(render_toolkit::KeyCode::P);
    handle_hotkey(f.world());
    EXPECT_FALSE(f.world().resource<PerfVisSettings>()->show_window) << "paused: nothing";

    // The keys are still down and their edges have not been cleared, so the same chord is read
    // again, this time while running.
    f.world().resource_mut<korvane_editor::Editor>()->paused = false;
    handle_hotkey(f.world());
    EXPECT_TRUE(f.world().resource<PerfVisSettings>()->show_window);
    EXPECT_TRUE(f.world().resource<PerfVisSettings>()->analysis_requested);
    // Lets all islands pass the filter, so the report holds something whatever the machine's
    // timings are.
    f.world().resource_mut<PerfVisSettings>()->cost_threshold_ms = -1.0;
    update_perf_report(f.world());
    EXPECT_TRUE(f.world().resource<korvane_editor::Editor>()->paused);
    EXPECT_FALSE(f.world().resource<PerfVisSettings>()->analysis_requested);
    EXPECT_FALSE(f.world().resource<IslandPerfReport>()->islands.empty());
    // The first call cleared the request. If the second toggled the pause again, the editor would
    // be running here.
    update_perf_report(f.world());
    EXPECT_TRUE(f.world().resource<korvane_editor::Editor>()->paused) << "no second toggle";

    update_perception_visualization(f.world());
    const auto& boxes = f.world().resource<IslandOutlines>()->boxes;
    ASSERT_EQ(boxes.size(), f.world().resource<IslandPerfReport>()->islands.size());
    // The outline's lower corner lies 0.1 below the island's own bounds, so the box does not
    // coincide with the bodies it surrounds.
    EXPECT_FLOAT_EQ(boxes[0].min[0], f.world().resource<IslandPerfReport>()->islands[0].bounds_min[0] - 0.1f);
}

// The chord is judged by what happened within the frame and not just by the keys held when it is
// read: Control may already be up again, provided that it was down during that frame.
TEST(PerfAnalysis, AQuickCtrlPWhoseEventsFallInOneFrameOpens) {
    Fixture f;
    f.loop.with_editor(korvane_editor::PlayState::Playing, false);
    auto& keys = f.world().init_resource<render_toolkit::Keys>();
    // Control let go before the frame that reads P: no chord.
    keys.press(render_toolkit::KeyCode::ControlLeft);
    keys.release(render_toolkit::KeyCode::ControlLeft);
    // Ends the frame for the keys. Without this, Control's press would still count as recent when
    // P arrives, and the chord would be accepted.
    keys.clear_edges();
    keys.press(render_toolkit::KeyCode::P);
    handle_hotkey(f.world());
    EXPECT_FALSE(f.world().resource<PerfVisSettings>()->show_window);
    // Control down, P, Control up, all between two frames.
    keys.release(render_toolkit::KeyCode::P);
    keys.clear_edges();
    keys.press(render_toolkit::KeyCode::ControlLeft);
    keys.press(render_toolkit::KeyCode::P);
    keys.release(render_toolkit::KeyCode::ControlLeft);
    // Control is already up when the hotkey runs, but its press edge is still there, since no
    // clear_edges came between.
    handle_hotkey(f.world());
    EXPECT_TRUE(f.world().resource<PerfVisSettings>()->show_window);
}

TEST(PerfAnalysis, TheWindowListsOrSaysNoneAndClosingKeepsTheList) {
    Fixture f;
    dazoduda_test::UiFrames ui;
    auto window = [&] { show_perfvis_window(f.world()); };
    f.world().resource_mut<PerfVisSettings>()->show_window = true;
    ui.frame(window);
    ImGuiWindow* panel = ImGui::FindWindowByName("Performance Analysis");
    ASSERT_NE(panel, nullptr);
    // An empty entry is enough: the test only needs something that closing the window could
    // wrongly remove.
    f.world().resource_mut<IslandPerfReport>()->islands.push_back({});
    const ImRect title = panel->TitleBarRect();
    // Works out the middle of the title bar's close button: in from the right edge by the frame
    // padding and half a font size, and halfway down the bar.
    const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                       (title.Min.y + title.Max.y) * 0.5f);
    // Runs one frame with the pointer resting on the button before the click, so that ImGui has
    // seen it hovered there.
    ui.pointer = close;
    ui.frame(window);
    ui.click(close.x, close.y, window);
    EXPECT_FALSE(f.world().resource<PerfVisSettings>()->show_window);
    EXPECT_EQ(f.world().resource<IslandPerfReport>()->islands.size(), 1u);
    // The list outlives the window but the outlines do not, as they are rebuilt from show_window
    // on this call.
    update_perception_visualization(f.world());
    EXPECT_TRUE(f.world().resource<IslandOutlines>()->boxes.empty());
}

// In a running app the outlines are the frame's red wire boxes, grown by the
// margin, until the window closes.
TEST(PerfAnalysis, OutlinesAreDrawnAsWireBoxesWhileTheWindowIsOpen) {
    Fixture f;
    IslandPerf island;
    island.bounds_min = {0.0f, 1.0f, 2.0f};
    // Both corners have z = 2, a flat island. Its half extent in z comes from the margin alone, 0
    // + 0.1, so the box still has thickness.
    island.bounds_max = {1.0f, 3.0f, 2.0f};
    f.world().resource_mut<IslandPerfReport>()->islands = {island};
    f.world().resource_mut<PerfVisSettings>()->show_window = true;
    // Other systems may draw boxes too, so the frame's cuboids are filtered by the outline colour
    // before they are counted.
    const auto outlines = [&] {
        std::vector<render_toolkit::WireCuboid> out;
        for (const auto& box : f.world().resource<render_toolkit::Gizmos>()->cuboids) {
            if (box.srgba == kOutlineColor) out.push_back(box);
        }
        return out;
    };
    // Two updates, so that a box left over from the first would show up as a second one in the
    // count below.
    f.loop.app.update();
    f.loop.app.update();
    const auto boxes = outlines();
    ASSERT_EQ(boxes.size(), 1u) << "one a frame, the last frame's cleared";
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(boxes[0].center[a], 0.5f * (island.bounds_min[a] + island.bounds_max[a])) << a;
        EXPECT_NEAR(boxes[0].half_extents[a], 0.5f * (island.bounds_max[a] - island.bounds_min[a]) + 0.1f, 1e-6f) << a;
    }
    EXPECT_EQ(boxes[0].rotation.w, 1.0f) << "identity";
    f.world().resource_mut<PerfVisSettings>()->show_window = false;
    f.loop.app.update();
    EXPECT_TRUE(outlines().empty());
}

}  // namespace
}  // namespace dazoduda::perfvis
