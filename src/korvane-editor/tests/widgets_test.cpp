/*
 * Tests the toggle switch, the float array slider and the inspector's controls in real ImGui
 * frames. The local frame() helper puts the widgets into a window at the origin, so mouse
 * positions in the tests are also positions in that window. A click takes two frames, one with the
 * button down and one with it up at the same place. The inspector tests then read the events the
 * controls recorded, which pile up until a test clears them.
 */
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "korvane_editor/inspector.hpp"
#include "korvane_editor/toggle_switch.hpp"
#include "korvane_editor/widgets/float_array_slider.hpp"

namespace korvane_editor {
namespace {

using testing::ImGuiContextGuard;

// One frame with `draw` inside a borderless window at the origin.
void frame(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    // ImGui takes in the mouse at NewFrame(), so position and button are set before it. The
    // default of -FLT_MAX means that there is no mouse.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // The padding is read by Begin(), so it can be popped at once and does not reach windows
    // opened by `draw`.
    ImGui::PopStyleVar();
    draw();
    ImGui::End();
    ImGui::Render();
}

TEST(ToggleUi, IsTwiceAsWideAsTheInteractionHeightAndItsKnobSettles) {
    ImGuiContextGuard imgui;
    style::apply_visuals(style::EditorStyle{});
    bool on = false;
    ToggleResponse r;
    frame([&] { r = toggle_ui("t", &on); });
    EXPECT_FLOAT_EQ(r.height, 20.0f);
    EXPECT_FLOAT_EQ(r.width, 40.0f);
    // The knob's centre is half the height from the edge: 10 when off, and 40 - 10 = 30 when on.
    EXPECT_FLOAT_EQ(r.knob_x, 10.0f);
    frame([&] { r = toggle_ui("t", &on); }, ImVec2(20, 10), true);
    frame([&] { r = toggle_ui("t", &on); }, ImVec2(20, 10), false);
    EXPECT_TRUE(on);
    EXPECT_TRUE(r.changed);
    // The knob slides over several frames after the change; twelve are enough for it to come to
    // rest.
    for (int i = 0; i < 12; ++i) frame([&] { r = toggle_ui("t", &on); });
    EXPECT_FLOAT_EQ(r.knob_x, 30.0f);
    // The animation is per widget: a second switch that starts on sits at the right at once.
    bool other = true;
    frame([&] { r = toggle_ui("u", &other); });
    EXPECT_FLOAT_EQ(r.knob_x, 30.0f);
}

TEST(FloatArraySlider, DefaultsToElementNamesOverPlusMinusTwenty) {
    EXPECT_EQ(widgets::slider_text(std::nullopt, 0), "element0");
    EXPECT_EQ(widgets::slider_text(std::nullopt, 2), "element2");
    EXPECT_EQ(widgets::slider_text(widgets::FloatArraySlider<3>::default_name(), 1), "Y");
    EXPECT_EQ(widgets::slider_range(std::nullopt), (std::pair<float, float>{-20.0f, 20.0f}));
    ImGuiContextGuard imgui;
    std::array<float, 3> values{1.0f, 2.0f, 3.0f};
    widgets::FloatArraySlider<3> slider{"pos", std::nullopt, &values, std::nullopt};
    // Starts as true, so the check below fails unless show() really returned false. The slider
    // edits `values` through the pointer, and drawing alone must not alter them.
    bool changed = true;
    frame([&] { changed = slider.show(); });
    EXPECT_FALSE(changed);
    EXPECT_EQ(values, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
}

struct InspectorTest : ::testing::Test {
    testing::EditorHarness editor;
    inspector::Inspector& inspector() { return editor.world().resource_mut<Editor>()->inspector; }
    void draw(std::string_view identity, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
        // Draws the controls by themselves in the helper's window, without the editor's own frame,
        // so the first control starts at the origin.
        frame([&] { inspector::draw_controls(identity, editor.world()); }, mouse, down);
    }
    void click(std::string_view identity, ImVec2 at) {
        draw(identity, at, true);
        draw(identity, at, false);
    }
};

TEST_F(InspectorTest, AButtonClickedTwiceRecordsItsIdOnce) {
    auto& controls = *editor.world().resource_mut<inspector::InspectorControls>();
    controls.insert("test::log", {{inspector::UIType::Button{"Go"}}, 7});
    // A frame without the mouse comes first, because ImGui finds the hovered window among those it
    // already knows from an earlier frame.
    draw("test::log");
    click("test::log", ImVec2(5, 5));
    click("test::log", ImVec2(5, 5));
    // `pressed` is a set of control ids, so the second click adds nothing.
    EXPECT_EQ(inspector().events.pressed, (std::set<uint64_t>{7}));
    inspector().events.clear();
    EXPECT_TRUE(inspector().events.pressed.empty());
}

TEST_F(InspectorTest, AToggleSetOnThenOffRecordsFalseAndKeepsItsValue) {
    auto& controls = *editor.world().resource_mut<inspector::InspectorControls>();
    controls.insert("test::log", {{inspector::UIType::Toggle{"Flag", false}}, 3});
    draw("test::log");
    click("test::log", ImVec2(8, 8));
    EXPECT_EQ(inspector().events.toggled, (std::map<uint64_t, bool>{{3, true}}));
    click("test::log", ImVec2(8, 8));
    // Toggles are recorded as a map from id to the latest value: the second click overwrites true
    // instead of adding an entry.
    EXPECT_EQ(inspector().events.toggled, (std::map<uint64_t, bool>{{3, false}}));
    // The stored value wins over a replacing control's initial value.
    editor.world().resource_mut<inspector::InspectorControls>()->insert("test::log",
                                                                        {{inspector::UIType::Toggle{"Flag", true}}, 3});
    inspector().events.clear();
    click("test::log", ImVec2(8, 8));
    // The stored value was false, so the click gives true. Had the new initial value of true been
    // taken, the click would have given false.
    EXPECT_EQ(inspector().events.toggled, (std::map<uint64_t, bool>{{3, true}}));
    inspector::InspectorState copy;
    // Applying the events to a fresh state carries the toggle over under the same id.
    copy.apply_events(inspector().events);
    EXPECT_EQ(copy.toggles, (std::map<uint64_t, bool>{{3, true}}));
}

TEST_F(InspectorTest, IdentityDifferingInCaseFindsNoControls) {
    auto& controls = *editor.world().resource_mut<inspector::InspectorControls>();
    controls.insert("test::log", {{inspector::UIType::Button{"Go"}}, 7});
    // Controls are found by the exact identity text, so nothing is drawn under the click and no id
    // is recorded.
    click("TEST::LOG", ImVec2(5, 5));
    EXPECT_TRUE(inspector().events.pressed.empty());
}

}  // namespace
}  // namespace korvane_editor
