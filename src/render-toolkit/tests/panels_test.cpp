#include <gtest/gtest.h>

#include <chrono>

#include "headless_app.hpp"
#include "imgui_harness.hpp"
#include "render_toolkit/driver/pan_orbit_panel.hpp"
#include "render_toolkit/ui/actuator.hpp"
#include "render_toolkit/ui/profiler.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit {
namespace {

using testing::ImGuiHarness;
using velorin_actuator::low::data::ActuatorData;
using velorin_actuator::low::model::ApparentActuatorSet;

// --- actuator list
struct FakeProvider {
    // Holds everything the list asks of its provider. The data is optional, and leaving it empty
    // makes actuator_data return null, as in a world without that resource.
    ApparentActuatorSet set;
    std::optional<ActuatorData> data;
    ui::ActuatorSlots slot_vector;
    const ApparentActuatorSet& actuators() { return set; }
    const ActuatorData* actuator_data() { return data ? &*data : nullptr; }
    ui::ActuatorSlots& slots() { return slot_vector; }
};

// Sets just the two fields the list's labels and row kinds depend on.
korvane_scene_descriptor::actuator::Actuator actuator(std::optional<std::string> name,
                                                      std::optional<korvane_scene_descriptor::physics::Range> range) {
    korvane_scene_descriptor::actuator::Actuator a;
    a.name = std::move(name);
    a.ctrlrange = range;
    return a;
}

TEST(ActuatorList, LabelsAndRowKinds) {
    // Unnamed actuators are labelled by their index, counted from zero; a name, when there is one,
    // replaces the whole label.
    EXPECT_EQ(ui::actuator_label(actuator(std::nullopt, std::nullopt), 0), "Control 0");
    EXPECT_EQ(ui::actuator_label(actuator(std::nullopt, std::nullopt), 1), "Control 1");
    EXPECT_EQ(ui::actuator_label(actuator("elbow", std::nullopt), 1), "elbow");
    EXPECT_FALSE(ui::actuator_has_slider(actuator(std::nullopt, std::nullopt)));
    EXPECT_TRUE(ui::actuator_has_slider(actuator(std::nullopt, korvane_scene_descriptor::physics::Range{-1.0f, 1.0f})));
    // An unbounded side gets the free field: a slider over an infinite range has no positions.
    EXPECT_FALSE(ui::actuator_has_slider(actuator(std::nullopt, korvane_scene_descriptor::physics::Range{})));
}

TEST(ActuatorList, RowsStartFromTheWorldsControlsAndUntouchedRowsReportNoChange) {
    ImGuiHarness ui;
    FakeProvider provider;
    provider.set.actuators.resize(25);  // beyond the inline slots
    // Only the first row has a bounded range and gets a slider; the other 24 use the free field,
    // so both row kinds run in one frame.
    provider.set.actuators[0].actuator = actuator(std::nullopt, korvane_scene_descriptor::physics::Range{-1.0f, 1.0f});
    provider.data.emplace();
    provider.data->ctrls.assign(25, 0.5f);
    // A value of its own for the last control shows that slots are filled by index and not all
    // from one value.
    provider.data->ctrls[24] = -3.0f;
    ui.frame([&] { ui::ActuatorList<FakeProvider>(provider).show(); });
    ASSERT_EQ(provider.slot_vector.size(), 25u);
    EXPECT_FLOAT_EQ(provider.slot_vector[0].value, 0.5f);
    EXPECT_FLOAT_EQ(provider.slot_vector[24].value, -3.0f);
    // Filling a slot from the world's control must not count as an edit.
    for (size_t i = 0; i < 25; ++i) EXPECT_FALSE(provider.slot_vector[i].changed) << i;

    FakeProvider empty;
    ui.frame([&] { ui::ActuatorList<FakeProvider>(empty).show(); });  // no actuators: nothing drawn, data not needed
    EXPECT_EQ(empty.slot_vector.size(), 0u);

    FakeProvider missing;
    missing.set.actuators.resize(1);
    // The frame is opened by hand because the exception would leave the harness's frame half way,
    // with its window begun but never ended.
    ImGui::NewFrame();
    // EXPECT_THROW looks only at the type, so the message is compared inside the inner catch and
    // the exception is then thrown on.
    EXPECT_THROW(
        {
            try {
                ui::ActuatorList<FakeProvider>(missing).show();
            } catch (const velor_utils::FatalError& e) {
                EXPECT_STREQ(e.what(), "ActuatorData not found");
                throw;
            }
        },
        velor_utils::FatalError);
    // Closes the frame opened by hand, without rendering it.
    ImGui::EndFrame();
}

// --- profiler
namespace metrics = korvane_profiler::custom_metrics::enable;

TEST(Profiler, LoweringTheCapacityKeepsTheNewestSamples) {
    ui::DrawCache cache;
    cache.capacity = 5;
    metrics::MetricsQueue queue(100);
    // Eight samples, 0 to 7, go through a ring of five, which keeps 3 to 7; lowering the capacity
    // to two leaves 6 and 7.
    for (int i = 0; i < 8; ++i) queue.force_push(metrics::CustomMetric::create("step", double(i)));
    // Another name gets a ring of its own, so this sample takes no place among the steps.
    queue.force_push(metrics::CustomMetric::create("render", 1.0));
    cache.drain(queue);
    const ui::SampleRing& step = cache.samples.at("step");
    ASSERT_EQ(step.size(), 5u);
    EXPECT_DOUBLE_EQ(step[0].value, 3.0);  // the full ring dropped its oldest
    cache.capacity = 2;
    // Changing the capacity alone does not touch rings that already exist; resize carries it over
    // to them.
    cache.resize();
    ASSERT_EQ(cache.samples.at("step").size(), 2u);
    EXPECT_DOUBLE_EQ(cache.samples.at("step")[0].value, 6.0);
    EXPECT_DOUBLE_EQ(cache.samples.at("step")[1].value, 7.0);
    EXPECT_EQ(cache.samples.at("step").capacity(), 2u);
    // Zero is a valid capacity: the ring is emptied but its entry stays in the map, as the at()
    // calls below need.
    cache.capacity = 0;
    cache.resize();
    EXPECT_EQ(cache.samples.at("step").size(), 0u);
    cache.samples.at("step").push({metrics::Clock::now(), 1.0});  // a ring of no room keeps nothing
    EXPECT_EQ(cache.samples.at("step").size(), 0u);
}

TEST(Profiler, FilterIsACaseSensitiveSubstring) {
    ui::DrawCache cache;
    for (const char* name : {"sim_step", "Sim_render", "ui"}) cache.samples.emplace(name, ui::SampleRing(1));
    // "Sim_render" is left out because of its capital S. An empty filter matches every name.
    EXPECT_EQ(ui::filtered_metric_names(cache, "sim"), std::vector<std::string>{"sim_step"});
    EXPECT_EQ(ui::filtered_metric_names(cache, "").size(), 3u);
    EXPECT_TRUE(ui::filtered_metric_names(cache, "zzz").empty());
}

struct ProfilerApp {
    velor_app::App app{false};
    ImGuiHarness ui;
    ProfilerApp() {
        // The queue is the process's: what earlier tests (or an earlier repeat) left in it is dropped.
        auto& queue = metrics::get_or_init_metrics_cache(ui::kMetricsQueueCapacity);
        while (queue.pop()) {
        }
        app.world().init_resource<ui::DrawCache>();
        // Starts with no group being configured, no groups, an empty filter and the window open.
        app.world().insert_resource(ui::ProfilerConfig{std::nullopt, {}, "", true});
        // Installs the system directly rather than through its plug-in, so these tests run whether
        // or not the profiler switch is on.
        app.add_system(ui::kUiPassSchedule, velor_app::kDefaultSet, "profiler", ui::profiler_ui_stats);
    }
    // Bare, because the profiler opens its own window and needs none around it.
    void frame() { ui.frame([&] { ui::run_ui_pass(app); }, /*bare=*/true); }
    ui::ProfilerConfig& config() { return *app.world().resource_mut<ui::ProfilerConfig>(); }
    // Centre of the n-th button of the first row of the "Profiler" window.
    ImVec2 button(int n) {
        // The window is known to ImGui only once it has been drawn, so a test must run a frame
        // before asking for a button.
        ImGuiWindow* w = ImGui::FindWindowByName("Profiler");
        const ImGuiStyle& style = ImGui::GetStyle();
        float x = w->DC.CursorStartPos.x;
        const char* labels[] = {"Clear", "Config"};
        // A button is as wide as its text plus the frame padding on both sides, and the item
        // spacing follows it; adding that up for the buttons before gives the left edge of the
        // n-th.
        for (int i = 0; i < n; ++i) x += ImGui::CalcTextSize(labels[i]).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        return ImVec2(x + ImGui::CalcTextSize(labels[n]).x / 2 + style.FramePadding.x,
                      w->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2);
    }
    void click(ImVec2 at) {
        // Three frames: hover, press, release. An ImGui button has to be hovered before the press
        // and fires on the release, so a single frame would click nothing.
        for (bool down : {false, true, false}) {
            ui.mouse(at.x, at.y, down);
            frame();
        }
    }
};

TEST(Profiler, NoGroupsShowOnlyTheTwoButtonsAndConfigIsDisabled) {
    ProfilerApp p;
    metrics::get_or_init_metrics_cache(ui::kMetricsQueueCapacity).force_push(metrics::CustomMetric::create("a", 1.0));
    p.frame();
    EXPECT_EQ(p.app.world().resource<ui::DrawCache>()->samples.count("a"), 1u);  // drained while open
    // Button 1 is "Config". With no groups there is nothing to open, so the click leaves the
    // selection empty.
    p.click(p.button(1));
    EXPECT_FALSE(p.config().config_group.has_value());
    // Button 0 is "Clear", which empties the samples gathered by the frames before.
    p.click(p.button(0));
    EXPECT_TRUE(p.app.world().resource<ui::DrawCache>()->samples.empty());
}

TEST(Profiler, ConfigOpensTheFirstGroupAndAClosedWindowLeavesTheQueue) {
    ProfilerApp p;
    p.config().groups.push_back(ui::GroupConfig{"physics", {"a"}, 2, false, false});
    p.config().groups.push_back(ui::GroupConfig{"render", {}, 2, true, true});
    p.frame();
    p.click(p.button(1));
    EXPECT_EQ(p.config().config_group, 0u);
    p.config().groups.pop_back();
    // The list now has one entry, so index 1 points past its end; the next frame must drop the
    // selection instead of reading there.
    p.config().config_group = 1;  // left over from a longer list
    p.frame();
    EXPECT_FALSE(p.config().config_group.has_value());

    p.config().open = false;
    auto& queue = metrics::get_or_init_metrics_cache(ui::kMetricsQueueCapacity);
    queue.force_push(metrics::CustomMetric::create("b", 2.0));
    p.frame();
    // The frames above have drained the queue, so the one sample pushed after closing is all it
    // holds. A closed window leaves it there and does not take it into the cache.
    EXPECT_EQ(queue.len(), 1u);
    EXPECT_EQ(p.app.world().resource<ui::DrawCache>()->samples.count("b"), 0u);
}

// --- camera settings panel
struct PanelApp : testing::HeadlessApp {
    ImGuiHarness ui;
    velor_app::Entity camera;
    PanelApp() {
        app.add_plugin(std::make_unique<driver::CameraInputPlugin>());
        app.add_plugin(std::make_unique<driver::PanOrbitCameraWrapperPlugin>());
        camera = spawn_camera();
        // Sets up the camera's controller before the first panel is drawn.
        frame();
    }
    driver::CameraPanel& panel() { return *world().resource_mut<driver::CameraPanel>(); }
    // The window layer's order: input, the UI pass, then the app's update.
    void ui_frame(ImVec2 mouse, bool down) {
        // ImGui and the app keep separate mouse states. The button is given to both, but the
        // position only to ImGui; the app's cursor is set by the test through cursor or no_cursor.
        ui.mouse(mouse.x, mouse.y, down);
        if (down) buttons().press(MouseButton::Left); else buttons().release(MouseButton::Left);
        ui.frame([&] { ui::run_ui_pass(app); }, /*bare=*/true);
        frame();
    }
    // Null until the panel has been drawn for the first time.
    ImGuiWindow* window() { return ImGui::FindWindowByName(driver::kCameraPanelTitle); }
};

TEST(CameraPanel, OpenedWithTheCursorOutsideSitsAtZeroTwentyAndABorderClickKeepsItOpen) {
    PanelApp p;
    // Without a cursor the anchor falls back to the origin, and the window opens 20 below its
    // anchor, at (0, 20).
    p.no_cursor();
    p.panel().open = true;
    p.ui_frame(ImVec2(-1.0f, -1.0f), false);
    ASSERT_TRUE(p.panel().anchor.has_value());
    EXPECT_EQ(*p.panel().anchor, (Vec2{0.0f, 0.0f}));
    ASSERT_NE(p.window(), nullptr);
    EXPECT_EQ(p.window()->Pos.x, 0.0f);
    EXPECT_EQ(p.window()->Pos.y, 20.0f);
    p.cursor(400.0f, 300.0f);
    p.ui_frame(ImVec2(0.0f, 20.0f), true);  // the top-left corner: on the border
    EXPECT_TRUE(p.panel().open);
    p.ui_frame(ImVec2(0.0f, 20.0f), false);
    p.ui_frame(ImVec2(600.0f, 500.0f), false);  // moving without a press never closes it
    EXPECT_TRUE(p.panel().open);
    // A press well outside the window closes it and clears the anchor, so the next opening takes
    // its place from the cursor afresh.
    p.ui_frame(ImVec2(600.0f, 500.0f), true);
    EXPECT_FALSE(p.panel().open);
    EXPECT_FALSE(p.panel().anchor.has_value());
}

TEST(CameraPanel, AnchorFollowsTheCursorAndTwoControllersCloseIt) {
    PanelApp p;
    p.cursor(120.0f, 80.0f);
    p.panel().open = true;
    p.ui_frame(ImVec2(120.0f, 80.0f), false);
    EXPECT_EQ(p.window()->Pos.x, 120.0f);
    // The anchor's y of 80 plus the offset of 20.
    EXPECT_EQ(p.window()->Pos.y, 100.0f);
    // A second controller makes it unclear which camera the panel would edit, so the open panel
    // shuts itself.
    p.spawn_camera();
    p.ui_frame(ImVec2(120.0f, 80.0f), false);
    EXPECT_FALSE(p.panel().open);
}

TEST(CameraPanel, AnOrthographicCameraShowsOnlyTheNavigationSection) {
    auto height_with = [](Projection projection) {
        PanelApp p;
        *p.world().get_mut<Projection>(p.camera) = projection;
        p.cursor(10.0f, 10.0f);
        p.panel().open = true;
        p.ui_frame(ImVec2(10.0f, 10.0f), false);
        // A second frame is needed for the height: ImGui sizes a window to the content it measured
        // in the frame before.
        p.ui_frame(ImVec2(10.0f, 10.0f), false);
        // The row height is read here because the ImGui context goes away with the app when the
        // lambda returns.
        return std::pair{p.window()->Size.y, ImGui::GetFrameHeight()};
    };
    const auto [perspective, row] = height_with(PerspectiveProjection{});
    const float orthographic = height_with(OrthographicProjection{}).first;
    // Four rows fewer: the "Scene" heading, field of view, near and far.
    EXPECT_NEAR(perspective - orthographic, 4.0f * (row + 4.0f), 8.0f);
}

}  // namespace
}  // namespace render_toolkit

namespace render_toolkit {
namespace {

TEST(UiContextPlugin, PublishesTheInterfaceAnswersForTheGate) {
    testing::HeadlessApp h;
    h.app.add_plugin(std::make_unique<ui::UiContextPlugin>());
    h.frame();
    // Without a context no resource is inserted, so a reader has to cope with its absence and not
    // just with answers that are all false.
    EXPECT_FALSE(h.world().has_resource<UiContext>());  // no ImGui context: no answers
    ImGuiHarness ui;
    ui.mouse(20.0f, 20.0f, false);
    // Two frames, since the mouse is matched against windows that an earlier frame has already
    // laid out.
    ui.frame([] {});  // the harness window covers the display
    ui.frame([] {});
    h.frame();
    const UiContext* answers = h.world().resource<UiContext>();
    ASSERT_NE(answers, nullptr);
    EXPECT_TRUE(answers->pointer_over_area);
    EXPECT_TRUE(answers->wants_pointer);
    // The mouse rests over the window but no text field is active, so the keyboard stays with the
    // scene.
    EXPECT_FALSE(answers->wants_keyboard);
    ASSERT_TRUE(answers->latest_pointer.has_value());
    EXPECT_EQ(answers->latest_pointer->x, 20.0f);
}

TEST(UiContextPlugin, TheBackgroundWindowLeavesThePointerToTheSceneOffItsWidgets) {
    testing::HeadlessApp h;
    h.app.add_plugin(std::make_unique<ui::UiContextPlugin>());
    ImGuiHarness ui;
    auto background = [] {
        // Called between the window's Begin and End, so it is the harness window, covering the
        // whole display, that becomes the background.
        ui::mark_background_window();
        ImGui::SetCursorScreenPos(ImVec2(300.0f, 300.0f));
        ImGui::Button("widget", ImVec2(50.0f, 50.0f));
    };
    // Over empty background, pressed and dragged: the scene's pointer.
    for (const bool down : {false, true, true}) {
        // Hover at y 20, press at 25, then a further frame with the button still down. Ordinary
        // ImGui windows would claim the pointer in all three.
        ui.mouse(20.0f, 20.0f + (down ? 5.0f : 0.0f), down);
        ui.frame(background);
        h.frame();
        const UiContext& answers = *h.world().resource<UiContext>();
        EXPECT_FALSE(answers.pointer_over_area) << down;
        EXPECT_FALSE(answers.wants_pointer) << down;
        EXPECT_FALSE(answers.using_pointer) << down;
    }
    // Over a widget on it, and pressing it: the interface's.
    ui.mouse(20.0f, 20.0f, false);
    // A frame with the button up ends the press that began on the background, so the next one
    // starts on the widget.
    ui.frame(background);
    for (const bool down : {false, true}) {
        // Inside the button, which spans 300 to 350 both ways.
        ui.mouse(320.0f, 320.0f, down);
        ui.frame(background);
        h.frame();
        EXPECT_TRUE(h.world().resource<UiContext>()->wants_pointer) << down;
    }
    // The button is still held after the loop's last step, so the interface is using the pointer
    // and not just hovered by it.
    EXPECT_TRUE(h.world().resource<UiContext>()->using_pointer);
}

}  // namespace
}  // namespace render_toolkit

namespace render_toolkit {
namespace {

TEST(UiProfilerPlugin, ThePanelExistsOnlyWhileTheProfilerSwitchIsOn) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<ui::UiProfilerPlugin>());
    EXPECT_TRUE(app.world().has_resource<ui::DrawCache>());
    EXPECT_TRUE(app.world().has_resource<ui::ProfilerConfig>());
    // Adding the profiler plug-in also brings in the plug-in that publishes the interface's
    // answers.
    EXPECT_TRUE(app.has_plugin("UiContextPlugin"));
    EXPECT_EQ(app.world().resource<ui::DrawCache>()->capacity, 10'000u);
    EXPECT_EQ(korvane_profiler::custom_metrics::enable::get_metrics_cache().capacity(), ui::kMetricsQueueCapacity);
    const auto& systems = app.main().schedule(ui::kUiPassSchedule).systems();
    const bool installed = std::any_of(systems.begin(), systems.end(),
                                       [](const auto& s) { return s.name == "ui::profiler_ui_stats"; });
    // Compared with the switch itself and not with a fixed value, so the test holds in either
    // setting. The resources checked above are there regardless; only the system that draws the
    // panel depends on it.
    EXPECT_EQ(installed, korvane_profiler::runtime_state::PROFILER().enabled);
}

}  // namespace
}  // namespace render_toolkit
