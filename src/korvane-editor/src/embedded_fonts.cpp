/*
 * Exposes three font files linked into the program as spans over their bytes, without copying.
 * Each pair of symbols marks the first byte and one past the last, so the length is their
 * difference and the data lives as long as the program.
 */
#include "korvane_editor/embedded_fonts.hpp"

extern "C" {
extern const unsigned char korvane_editor_primary_font_begin[];
extern const unsigned char korvane_editor_primary_font_end[];
extern const unsigned char korvane_editor_fallback_font_begin[];
extern const unsigned char korvane_editor_fallback_font_end[];
extern const unsigned char korvane_editor_symbol_font_begin[];
extern const unsigned char korvane_editor_symbol_font_end[];
}

namespace korvane_editor::fonts {

std::span<const unsigned char> primary_font() {
    return {korvane_editor_primary_font_begin, korvane_editor_primary_font_end};
}
std::span<const unsigned char> fallback_font() {
    return {korvane_editor_fallback_font_begin, korvane_editor_fallback_font_end};
}
std::span<const unsigned char> symbol_font() {
    return {korvane_editor_symbol_font_begin, korvane_editor_symbol_font_end};
}

}  // namespace korvane_editor::fonts
