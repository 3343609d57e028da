/*
 * Plays mouse and key input into a progress bar drawn in ImGui frames and checks the number it
 * leaves behind. Bar turns a gesture into a series of frames, because ImGui finds presses and
 * motion by comparing one frame with the one before. The tests cover clamping, drags from a table
 * of cases, and text editing with its ways to save or cancel. An edit needs double_click() first,
 * so that type() and key() have an active field to reach.
 */
#include "render_toolkit/ui/draggable_progress_bar.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "imgui_harness.hpp"

namespace render_toolkit::ui {
namespace {

using testing::ImGuiHarness;

// The widget is a temporary of each frame, so editing state that outlives a frame has to be found
// by this id.
constexpr ImGuiID kBarId = 4242;

// The fields are read again in each frame, so a test may change them in between. No method here
// assigns value: show() writes the new number into it.
struct Bar {
    ImGuiHarness ui;
    float value;
    float min, max, width, speed = 1.0f;
    bool interactive = true;
    Response last;

    Bar(float v, float lo, float hi, float w = 100.0f) : value(v), min(lo), max(hi), width(w) {}
    void frame() {
        ui.frame([&] {
            last = DraggableProgressBar{value, min, max, std::nullopt, width, std::nullopt, kBarId, speed, interactive}
                       .show();
        });
    }
    float y() { return ImGui::GetFrameHeight() / 2.0f; }
    // Press inside the bar at x, then move by dx in one frame, then release.
    void drag(float x, float dx) {
        // The cursor arrives with the button up, so the jump to x is not part of the drag.
        ui.mouse(x, y(), false);
        frame();
        ui.mouse(x, y(), true);
        frame();
        ui.mouse(x + dx, y(), true);
        frame();
        ui.mouse(x + dx, y(), false);
        frame();
    }
    // After a pause longer than the double-click time (so earlier clicks do
    // not count), then one frame more, in which the focused field becomes active.
    void double_click(float x) {
        ui.io().DeltaTime = 0.5f;
        frame();
        ui.io().DeltaTime = 1.0f / 60.0f;
        // ImGui's default double-click time is 0.30 s: the 0.5 s frame exceeds it, while these two
        // presses lie two frames apart, about 0.033 s.
        for (bool down : {false, true, false, true, false}) {
            ui.mouse(x, y(), down);
            frame();
        }
        frame();
    }
    void type(const char* text) {
        ui.io().AddInputCharactersUTF8(text);
        frame();
    }
    // Both keys go down in the same frame; a negative k2 means one key alone.
    void key(int k, int k2 = -1) {
        ui.io().KeysDown[k] = true;
        if (k2 >= 0) ui.io().KeysDown[k2] = true;
        frame();
        ui.io().KeysDown[k] = false;
        if (k2 >= 0) ui.io().KeysDown[k2] = false;
        frame();
    }
};

TEST(DraggableProgressBar, ValueOutsideAFiniteRangeIsClampedWhenDrawn) {
    Bar bar(5.0f, 0.0f, 1.0f);
    bar.frame();
    EXPECT_FLOAT_EQ(bar.value, 1.0f);
    Bar flat(3.0f, 2.0f, 2.0f);  // min equal to max: an empty bar, the value at the bound
    flat.frame();
    EXPECT_FLOAT_EQ(flat.value, 2.0f);
}

struct DragCase {
    const char* name;
    float value, min, max, width, speed;
    bool shift;
    float drag;
    float expected;
};

class Drag : public ::testing::TestWithParam<DragCase> {};

TEST_P(Drag, ChangesTheValueByTheRuleOfItsRange) {
    const DragCase& c = GetParam();
    Bar bar(c.value, c.min, c.max, c.width);
    bar.speed = c.speed;
    bar.ui.io().KeyShift = c.shift;
    bar.drag(1.0f, c.drag);
    EXPECT_NEAR(bar.value, c.expected, 1e-5f);
}

// In a finite range the change is drag / width * (max - min) * speed, and a tenth of that with
// shift: 200 / 200 * 10 = 10, or 1 with shift. ClampedAtMax reaches 8 + 9 = 17 and stops at 10.
// With an infinite bound there is no span to scale by; 10 pixels add 0.1 to 5 but 0.2 to 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Drag,
    ::testing::Values(DragCase{"FullWidth", 0.0f, 0.0f, 10.0f, 200.0f, 1.0f, false, 200.0f, 10.0f},
                      DragCase{"FullWidthHalfSpeed", 0.0f, 0.0f, 10.0f, 200.0f, 0.5f, false, 200.0f, 5.0f},
                      DragCase{"FullWidthShift", 0.0f, 0.0f, 10.0f, 200.0f, 1.0f, true, 200.0f, 1.0f},
                      DragCase{"ClampedAtMax", 8.0f, 0.0f, 10.0f, 100.0f, 1.0f, false, 90.0f, 10.0f},
                      DragCase{"InfiniteBoundLargeValue", 5.0f, 0.0f, INFINITY, 100.0f, 1.0f, false, 10.0f, 5.1f},
                      DragCase{"InfiniteBoundSmallValue", 0.5f, -INFINITY, 1.0f, 100.0f, 1.0f, false, 10.0f, 0.7f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DraggableProgressBar, TooltipShowsTheValueWithThreeDecimalsAndTheBoundsWithTwo) {
    EXPECT_EQ(progress_bar_tooltip(0.5f, -1.0f, 2.0f),
              "Drag to change value\nDouble-click to edit text\nEnter to save, any other exit cancels\nCurrent: 0.500\n"
              "Range: [-1.00, 2.00]");
}

TEST(DraggableProgressBar, NonInteractiveIgnoresDragsAndDoubleClicks) {
    Bar bar(0.5f, 0.0f, 1.0f);
    bar.interactive = false;
    // On an interactive bar this drag would add 50 / 100 * 1 and end at 1.
    bar.drag(1.0f, 50.0f);
    EXPECT_FLOAT_EQ(bar.value, 0.5f);
    bar.double_click(10.0f);
    EXPECT_FALSE(progress_bar_editing(kBarId));
}

TEST(DraggableProgressBar, DoubleClickEditsAndEnterSavesTheClampedNumber) {
    Bar bar(0.25f, 0.0f, 10.0f);
    bar.double_click(10.0f);
    ASSERT_TRUE(progress_bar_editing(kBarId));
    bar.type("99");
    bar.key(testing::kEnterKey);
    EXPECT_FALSE(progress_bar_editing(kBarId));
    EXPECT_FLOAT_EQ(bar.value, 10.0f);
}

TEST(DraggableProgressBar, TextThatDoesNotParseKeepsTheValue) {
    Bar bar(0.25f, 0.0f, 10.0f);
    bar.double_click(10.0f);
    bar.type("abc");
    bar.key(testing::kEnterKey);
    EXPECT_FALSE(progress_bar_editing(kBarId));
    EXPECT_FLOAT_EQ(bar.value, 0.25f);
}

TEST(DraggableProgressBar, EscapeCancelsAndEnterWithEscapeSaves) {
    Bar bar(0.25f, 0.0f, 10.0f);
    bar.double_click(10.0f);
    bar.type("3");
    bar.key(testing::kEscapeKey);
    EXPECT_FALSE(progress_bar_editing(kBarId));
    EXPECT_FLOAT_EQ(bar.value, 0.25f);

    bar.double_click(10.0f);
    bar.type("4.5");
    bar.key(testing::kEnterKey, testing::kEscapeKey);
    EXPECT_FALSE(progress_bar_editing(kBarId));
    EXPECT_FLOAT_EQ(bar.value, 4.5f);
}

TEST(DraggableProgressBar, AClickOutsideTheFieldCancels) {
    Bar bar(0.25f, 0.0f, 10.0f);
    bar.double_click(10.0f);
    bar.type("7");
    // The typed 7 parses and is in range, so the value stays at 0.25 only because of how the field
    // is left.
    bar.ui.mouse(400.0f, 300.0f, false);
    bar.frame();
    bar.ui.mouse(400.0f, 300.0f, true);
    bar.frame();
    EXPECT_FALSE(progress_bar_editing(kBarId));
    EXPECT_FLOAT_EQ(bar.value, 0.25f);
}

}  // namespace
}  // namespace render_toolkit::ui
