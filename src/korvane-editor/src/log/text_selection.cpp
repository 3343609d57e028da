/*
 * Works on log text by byte offset: wraps an entry into lines, finds the byte under an x position
 * on a line, and clips a selection to one entry. The offsets count from the start of the whole
 * text, so a line from wrap_text goes to byte_at along with that same text. Stepping is by UTF-8
 * sequence and not by byte.
 */
#include "korvane_editor/log/text_selection.hpp"

#include <algorithm>
#include <cfloat>

namespace korvane_editor::log {

namespace {

// Bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xf0 && lead < 0xf8) return 4;
    if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
    if (lead >= 0xc0) return 2;
    return 1;
}

size_t next_char(std::string_view text, size_t at) {
    return std::min(text.size(), at + sequence_length(static_cast<unsigned char>(text[at])));
}

float width_of(const ImFont& font, float size, std::string_view text, size_t begin, size_t end) {
    const char* base = text.data();
    return font.CalcTextSizeA(size, FLT_MAX, 0.0f, base + begin, base + end).x;
}

}  // namespace

// Anchor and focus may lie in either order. A selection from entry 3 byte 5 to entry 5 byte 2
// gives 5..size in entry 3, 0..size in entry 4 and 0..2 in entry 5.
std::optional<std::pair<size_t, size_t>> TextSelection::range_in(uint64_t sequence, size_t size) const {
    if (empty()) return std::nullopt;
    const TextPoint first = std::min(*anchor, *focus), last = std::max(*anchor, *focus);
    if (sequence < first.sequence || sequence > last.sequence) return std::nullopt;
    const size_t begin = sequence == first.sequence ? std::min(first.byte, size) : 0;
    const size_t end = sequence == last.sequence ? std::min(last.byte, size) : size;
    if (begin >= end) return std::nullopt;
    return std::pair{begin, end};
}

std::vector<TextLine> wrap_text(const ImFont& font, float size, std::string_view text, float width) {
    std::vector<TextLine> lines;
    wrap_text(font, size, text, width, lines);
    return lines;
}

void wrap_text(const ImFont& font, float size, std::string_view text, float width, std::vector<TextLine>& lines) {
    lines.clear();
    const float scale = size / font.FontSize;
    size_t at = 0;
    while (true) {
        const size_t newline = text.find('\n', at);
        const size_t paragraph_end = newline == std::string_view::npos ? text.size() : newline;
        size_t line = at;
        // Runs at least once, so an empty paragraph still gets a line: "a\n\nb" gives {0,1}, {2,2}
        // and {3,4}.
        do {
            const char* eol =
                font.CalcWordWrapPositionA(scale, text.data() + line, text.data() + paragraph_end, std::max(width, 1.0f));
            size_t end = static_cast<size_t>(eol - text.data());
            if (end <= line && line < paragraph_end) end = next_char(text, line);  // too narrow for anything
            end = std::min(end, paragraph_end);
            lines.push_back({line, end});
            line = end;
            while (line < paragraph_end && (text[line] == ' ' || text[line] == '\t')) ++line;
        } while (line < paragraph_end);
        if (newline == std::string_view::npos) break;
        at = newline + 1;
    }
}

size_t byte_at(const ImFont& font, float size, std::string_view text, const TextLine& line, float x) {
    float left = 0.0f;
    for (size_t at = line.begin; at < line.end;) {
        const size_t next = next_char(text, at);
        const float w = width_of(font, size, text, at, next);
        // The middle of a character decides its side: with two characters 10 wide, x = 4 gives the
        // first, 6 the second and 16 line.end.
        if (x < left + w / 2.0f) return at;
        left += w;
        at = next;
    }
    return line.end;
}

}  // namespace korvane_editor::log
