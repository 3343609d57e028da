#pragma once
// A bar filled in proportion to a value's place in its range, with an
// optional centred text. Interactive bars change the value by a horizontal
// drag (the full width is the whole range, a tenth with Shift) or, after a
// double click, by typing: Enter saves, Escape or a click elsewhere cancels.

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

namespace render_toolkit::ui {

struct Response {
    bool changed = false;
    bool hovered = false;
};

// Fixed decimals: the value with three, the bounds with two.
inline constexpr const char* kProgressBarTooltip =
    "Drag to change value\nDouble-click to edit text\nEnter to save, any other exit cancels\nCurrent: {:.3f}\n"
    "Range: [{:.2f}, {:.2f}]";
inline constexpr float kProgressBarFontSize = 14.0f;
inline constexpr float kDefaultMaxWidth = 100.0f;

struct DraggableProgressBar {
    float& value;
    float min = 0.0f;
    float max = 1.0f;
    std::optional<std::string> text;
    std::optional<float> desired_width;
    std::optional<ImU32> fill;
    std::optional<ImGuiID> id;
    float speed = 1.0f;
    bool interactive = true;

    Response show();
};

// The tooltip's text for a value and its range.
std::string progress_bar_tooltip(float value, float min, float max);

// Whether the bar with this base id is being edited (for tests and callers).
bool progress_bar_editing(ImGuiID id);

}  // namespace render_toolkit::ui
