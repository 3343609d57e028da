#pragma once
// Dear ImGui here has 16-bit code points, so the icons beyond U+FFFF that
// labels carry are drawn through stand-ins of the symbol font; the labels
// themselves keep their own characters.

#include <string>
#include <string_view>

namespace korvane_editor::icons {

// The text with every icon beyond 16 bits replaced by its stand-in.
std::string drawable_text(std::string_view text);

}  // namespace korvane_editor::icons
