/*
 * Sets the current ImGui window's font scale so that text comes out at the requested size.
 */
#include "dazoduda/ui/body_text.hpp"

#include <imgui.h>

namespace dazoduda::ui {

void set_body_text_size(float points) {
    const ImFont* font = ImGui::GetFont();
    if (font == nullptr || font->FontSize <= 0.0f) return;
    ImGui::SetWindowFontScale(points / font->FontSize);
}

}  // namespace dazoduda::ui
