#pragma once
// N sliders over a caller's float array, with optional element names and range.

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace korvane_editor::widgets {

template <size_t N>
struct FloatArraySlider {
    std::string label;
    std::optional<std::array<std::string, N>> names;
    std::array<float, N>* values = nullptr;
    std::optional<std::pair<float, float>> range;

    static std::array<std::string, 3> default_name() { return {"X", "Y", "Z"}; }
    // True when any value changed this frame.
    bool show();
};

template <>
bool FloatArraySlider<3>::show();

// The text of slider i and the range show() uses (for N = 3).
std::string slider_text(const std::optional<std::array<std::string, 3>>& names, size_t i);
std::pair<float, float> slider_range(const std::optional<std::pair<float, float>>& range);

}  // namespace korvane_editor::widgets
