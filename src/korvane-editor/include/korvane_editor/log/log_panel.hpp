#pragma once
// The log view: records drained from the panel queue into a bounded history,
// shown as coloured rows filtered by level and a search text, whose text the
// pointer selects for copying. The history, the filter and the selection are
// one resource shared by every open log view.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_editor/log/panel_queue.hpp"
#include "korvane_editor/log/text_selection.hpp"
#include "korvane_editor/view/view.hpp"
#include "velor_log/log.hpp"

namespace korvane_editor::log {

inline constexpr size_t kLogHistoryCapacity = 10'000;

struct PanelLogEntry {
    LogRecord record;
    std::string text;
    std::string level_label;
    uint64_t sequence = 0;  // the entry's place among all entries ever drained
};

// A history ring of fixed room, allocated once; index 0 is the oldest.
class LogHistory {
public:
    explicit LogHistory(size_t capacity = kLogHistoryCapacity) { slots_.resize(capacity); }
    size_t size() const { return count_; }
    size_t capacity() const { return slots_.size(); }
    bool full() const { return count_ == slots_.size(); }
    const PanelLogEntry& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
    void push_back(PanelLogEntry entry);
    void pop_front();
    void clear();

private:
    std::vector<PanelLogEntry> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// Lays out only the visible rows of rows of varying height; the heights are
// measured as rows are drawn and cached until reset or the width changes.
struct VirtualList {
    std::vector<float> heights;  // 0 for a row not yet measured
    float width = -1.0f;
    std::vector<TextLine> lines;  // one row's wrapped lines while it is drawn
    void reset() {
        heights.clear();
        width = -1.0f;
    }
};

struct LogPanelState {
    VirtualList list;
    velor_log::Level level = velor_log::Level::Info;
    LogHistory entries;
    std::deque<uint32_t> filtered;
    std::string search;
    bool error_pause = true;
    uint64_t next_sequence = 0;
    TextSelection selection;  // over the rows' text
};

// The level's name right-aligned in 6 characters.
std::string level_label(velor_log::Level level);
// The closed text of the level combo: "Level(Info)".
std::string level_debug(velor_log::Level level);
// The message, the fields, or both joined by one space.
std::string entry_text(const LogRecord& record);
// Level at least `level`, and `search` (when not empty) in the message or the fields.
bool passes_filter(const LogRecord& record, velor_log::Level level, std::string_view search);

// Moves every queued record into the history, dropping the oldest entry of
// a full history and listing the record when it passes the filter.
void drain_queue(LogPanelState& state, const PanelQueue& queue);
void refilter(LogPanelState& state);
void clear_history(LogPanelState& state);
// The selected text of the listed rows, one line per row; Ctrl+C in the list copies it.
std::string selected_text(const LogPanelState& state);

class LogPanel final : public view::View {
public:
    static constexpr std::string_view kIdentity = "builtin::log";
    static constexpr std::string_view kTitle = "Log";
    void on_register(velor_app::App& app) override;
    // The panel fill and margin with the neutral text colours; no scroll area
    // of its own: the list scrolls.
    void draw_raw(const Rect& area, view::ViewDrawContext& context) override;
    void draw(const Rect& area, view::ViewDrawContext& context) override;
};

}  // namespace korvane_editor::log
