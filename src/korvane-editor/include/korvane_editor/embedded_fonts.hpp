#pragma once
// The two font files compiled into the program (constant data, never copied)
// and the symbol font whose glyphs stand in for icons beyond 16-bit code points.

#include <cstddef>
#include <span>

namespace korvane_editor::fonts {

std::span<const unsigned char> primary_font();   // Inter Medium, OpenType CFF
std::span<const unsigned char> fallback_font();  // Droid Sans Fallback, TrueType
std::span<const unsigned char> symbol_font();    // Symbola

}  // namespace korvane_editor::fonts
