/*
 * Shows three sliders that edit a float array in place, with fallbacks for missing names and a
 * missing range.
 */
#include "korvane_editor/widgets/float_array_slider.hpp"

#include <imgui.h>

namespace korvane_editor::widgets {

std::string slider_text(const std::optional<std::array<std::string, 3>>& names, size_t i) {
    return names ? (*names)[i] : "element" + std::to_string(i);
}

std::pair<float, float> slider_range(const std::optional<std::pair<float, float>>& range) {
    return range.value_or(std::pair<float, float>{-20.0f, 20.0f});
}

template <>
bool FloatArraySlider<3>::show() {
    const auto [low, high] = slider_range(range);
    bool changed = false;
    for (size_t i = 0; i < 3; ++i) {
        const std::string text = slider_text(names, i);
        // The index keeps the slider ids distinct even when two names are equal.
        ImGui::PushID(static_cast<int>(i));
        // The non-short-circuit |= makes sure that each slider is drawn, also after an earlier one
        // has changed.
        changed |= ImGui::SliderFloat(text.c_str(), &(*values)[i], low, high);
        ImGui::PopID();
    }
    return changed;
}

}  // namespace korvane_editor::widgets
