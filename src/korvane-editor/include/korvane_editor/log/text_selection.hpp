#pragma once
// Selecting the log rows' text with the pointer for copying: a selection runs
// from an anchor to a focus, each an entry (by its sequence number, which
// survives the history dropping its oldest entries) and a byte of its text,
// and may span rows. Rows lay out their text in wrapped lines of their own,
// so that drawing, hit testing and highlighting agree.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane_editor::log {

struct TextPoint {
    uint64_t sequence = 0;
    size_t byte = 0;
    auto operator<=>(const TextPoint&) const = default;
};

struct TextSelection {
    std::optional<TextPoint> anchor, focus;
    bool dragging = false;

    bool empty() const { return !anchor || !focus || *anchor == *focus; }
    void clear() { *this = TextSelection{}; }
    // The selected bytes [begin, end) of one entry's text of `size` bytes; none when it has none.
    std::optional<std::pair<size_t, size_t>> range_in(uint64_t sequence, size_t size) const;
};

// One wrapped line: bytes [begin, end) of the text.
struct TextLine {
    size_t begin = 0, end = 0;
};

// The lines of `text` wrapped at `width` as ImGui wraps text: at word
// boundaries, one character at least per line, blanks after a wrap skipped,
// and at every newline. An empty text has one empty line. The second form
// refills `lines`, so that drawing rows allocates nothing once it has room.
std::vector<TextLine> wrap_text(const ImFont& font, float size, std::string_view text, float width);
void wrap_text(const ImFont& font, float size, std::string_view text, float width, std::vector<TextLine>& lines);

// The byte of `line` nearest to `x`, measured from the line's start.
size_t byte_at(const ImFont& font, float size, std::string_view text, const TextLine& line, float x);

}  // namespace korvane_editor::log
