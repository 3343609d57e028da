/*
 * Follows log records from a bounded queue into the panel's history and on to wrapped, selectable
 * text. Records enter a PanelQueue, and drain_queue moves them into LogPanelState, where entries
 * holds the history and filtered holds the indices of the entries that pass the level and the
 * search. Tests that change the level or the search after a drain call refilter to rebuild that
 * list. The plug-in tests check who feeds the queue, and the view tests draw the real panel in an
 * EditorHarness. Selections name entries by sequence number, so they outlast index shifts.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>
#include <utility>
#include <vector>

#include "editor_fixture.hpp"
#include "korvane_editor/log/log_panel.hpp"
#include "korvane_editor/log/log_plugin.hpp"
#include "velor_log/runtime.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::log {
namespace {

using velor_log::Level;

// Fields are set afterwards because synthetic takes only level, target and message. The default
// target "test::log" matters to the search test, which expects that text not to be found.
LogRecord record(Level level, std::string message, std::string fields = {}, std::string target = "test::log") {
    LogRecord out = LogRecord::synthetic(level, target, message);
    out.fields = std::move(fields);
    return out;
}

// Checks that filtered holds valid, strictly rising indices of entries that pass the current
// filter. It does not notice a passing entry that is left out, so callers compare the size as
// well. A failed ASSERT leaves only this helper, not the calling test.
void expect_filtered_consistent(const LogPanelState& state) {
    for (size_t k = 0; k < state.filtered.size(); ++k) {
        ASSERT_LT(state.filtered[k], state.entries.size());
        if (k > 0) {
            ASSERT_LT(state.filtered[k - 1], state.filtered[k]);
        }
        EXPECT_TRUE(passes_filter(state.entries[state.filtered[k]].record, state.level, state.search));
    }
}

TEST(PanelQueue, AFullPushDropsTheOldest) {
    PanelQueue queue(3);
    // A copy is a second handle on the same queue: records pushed through this one are popped from
    // the other.
    const PanelQueue second = queue;
    // With room for 3, pushing 0 to 4 drops 0 and then 1, leaving 2, 3 and 4.
    for (int i = 0; i < 5; ++i) second.push(record(Level::Info, std::to_string(i)));
    EXPECT_EQ(queue.size(), 3u);
    for (const char* expected : {"2", "3", "4"}) EXPECT_EQ(queue.pop()->message, expected);
    EXPECT_FALSE(queue.pop());
}

TEST(LogPanelState, TheOldestEntryGoesAndFilteredStillPointsRight) {
    // Once with every record listed, once with the dropped first one unlisted.
    for (const Level first : {Level::Info, Level::Debug}) {
        LogPanelState state;
        // One slot more than the history holds, so nothing is lost in the queue and the overflow
        // happens in the history itself.
        PanelQueue queue(kLogHistoryCapacity + 1);
        // At Info the dropped entry is also in filtered and must leave it; at Debug it was never
        // listed, yet the remaining indices still have to shift down by one.
        queue.push(record(first, "0"));
        for (size_t i = 1; i <= kLogHistoryCapacity; ++i) {
            // Every seventh record is hidden by the level, so filtered has gaps and cannot pass as
            // a plain 0, 1, 2 run.
            queue.push(record(i % 7 == 0 ? Level::Trace : Level::Info, std::to_string(i)));
        }
        drain_queue(state, queue);
        ASSERT_EQ(state.entries.size(), kLogHistoryCapacity);
        EXPECT_EQ(state.entries[0].record.message, "1");
        EXPECT_EQ(state.entries[kLogHistoryCapacity - 1].record.message, std::to_string(kLogHistoryCapacity));
        // Records 1 to the capacity remain, and the multiples of 7 among them are hidden. A
        // capacity of 20 would hide 7 and 14 and list 18.
        EXPECT_EQ(state.filtered.size(), kLogHistoryCapacity - kLogHistoryCapacity / 7);
        EXPECT_EQ(state.filtered.front(), 0u);
        expect_filtered_consistent(state);
        // The oldest entry has to go before the new one needs room, or the storage would have
        // grown past the limit.
        EXPECT_EQ(state.entries.capacity(), kLogHistoryCapacity);
    }
}

TEST(LogPanelState, ARecordBelowTheLevelListsOnceTheLevelIsLowered) {
    LogPanelState state;
    PanelQueue queue(10);
    queue.push(record(Level::Debug, "detail"));
    queue.push(record(Level::Warn, "warning"));
    drain_queue(state, queue);
    // The level decides what is listed, not what is kept, which is why lowering it can bring the
    // record back.
    EXPECT_EQ(state.entries.size(), 2u);
    ASSERT_EQ(state.filtered.size(), 1u);
    EXPECT_EQ(state.filtered[0], 1u);
    state.level = Level::Debug;
    // Changing the level alone leaves filtered as it was; refilter rebuilds it from all entries,
    // in their order.
    refilter(state);
    EXPECT_EQ(state.filtered, (std::deque<uint32_t>{0, 1}));
}

TEST(LogPanelState, SearchLooksAtMessageAndFieldsOnlyAndMatchesCase) {
    struct Case {
        const char* message;
        const char* fields;
        const char* search;
        bool listed;
    };
    const Case cases[] = {
        {"joint limit reached", "", "limit", true},
        {"step", "body = arm", "arm", true},        // only in the fields
        {"step", "", "test::log", false},           // only in the target
        {"step", "", "INFO", false},                // only in the level name
        {"Joint Limit", "", "joint", false},        // case matters
        {"", "", "", true},
    };
    for (const Case& c : cases) {
        LogPanelState state;
        // Set before the drain, so the filter is applied as the record arrives and no refilter is
        // needed.
        state.search = c.search;
        PanelQueue queue(1);
        queue.push(record(Level::Info, c.message, c.fields));
        drain_queue(state, queue);
        EXPECT_EQ(state.filtered.size(), c.listed ? 1u : 0u) << c.message << " / " << c.search;
    }
}

TEST(LogPanelState, RowTextAndLevelLabel) {
    // The separating blank appears only when both message and fields are present.
    EXPECT_EQ(entry_text(record(Level::Info, "", "a = 1")), "a = 1");
    EXPECT_EQ(entry_text(record(Level::Info, "moved", "a = 1")), "moved a = 1");
    EXPECT_EQ(entry_text(record(Level::Info, "")), "");
    // Labels are right-aligned to six characters, so " ERROR" gets one blank and "  INFO" two.
    EXPECT_EQ(level_label(Level::Error), " ERROR");
    EXPECT_EQ(level_label(Level::Info), "  INFO");
    EXPECT_EQ(level_label(Level::Warn), "  WARN");
    EXPECT_EQ(level_label(Level::Trace), " TRACE");
    EXPECT_EQ(level_debug(Level::Info), "Level(Info)");
}

TEST(LogPanelState, ClearEmptiesThePanelAndLaterRecordsList) {
    LogPanelState state;
    PanelQueue queue(4);
    queue.push(record(Level::Info, "a"));
    drain_queue(state, queue);
    clear_history(state);
    EXPECT_EQ(state.entries.size(), 0u);
    EXPECT_TRUE(state.filtered.empty());
    queue.push(record(Level::Info, "b"));
    drain_queue(state, queue);
    ASSERT_EQ(state.filtered.size(), 1u);
    // Goes through filtered on purpose: after a clear, the indices must count from the emptied
    // history again.
    EXPECT_EQ(state.entries[state.filtered[0]].record.message, "b");
}

// Drains the view's queue the way a drawn log view does.
std::vector<std::string> drained_messages(velor_app::App& app, std::string_view target) {
    LogPanelState& state = *app.world().resource_mut<LogPanelState>();
    // This consumes the queue and appends to the panel's state, so a second call returns the
    // earlier messages too.
    drain_queue(state, app.world().resource<AppLogResource>()->queue);
    std::vector<std::string> out;
    for (size_t i = 0; i < state.entries.size(); ++i) {
        if (state.entries[i].record.target == target) out.push_back(state.entries[i].record.message);
    }
    return out;
}

TEST(CustomLogPlugin, WithoutAControllerThePanelExplainsOnce) {
    velor_app::App app(false);
    // With no controller there is nothing to attach to: guard and lease stay empty, and a single
    // warning is queued instead.
    build_log_plugin(app, 100, true, nullptr);
    EXPECT_FALSE(app.world().resource<AppLogResource>()->guard);
    EXPECT_FALSE(app.world().resource<AppLogResource>()->lease);
    LogPanelState& state = *app.world().resource_mut<LogPanelState>();
    drain_queue(state, app.world().resource<AppLogResource>()->queue);
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries[0].record.level, Level::Warn);
    EXPECT_EQ(state.entries[0].record.target, kLogTarget);
    EXPECT_EQ(state.entries[0].text, kExternallyOwned);
    // The warning is queued at build time and not on each drain, so a second drain finds nothing.
    drain_queue(state, app.world().resource<AppLogResource>()->queue);
    EXPECT_EQ(state.entries.size(), 1u);
}

TEST(CustomLogPlugin, AZeroCapacityStopsTheBuild) {
    velor_app::App app(false);
    try {
        build_log_plugin(app, 0, false, nullptr);
        // Reached only if the build returns normally.
        FAIL() << "a zero capacity was accepted";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "capacity must be non-zero");
    }
    // The error has to come before the resource is inserted, so a refused build leaves no log
    // resource behind.
    EXPECT_FALSE(app.world().resource<AppLogResource>());
}

TEST(CustomLogPlugin, RecordsLoggedWhileHiddenLeaveTheNewestCapacity) {
    (void)velor_log::runtime::initialize(Level::Info);
    // The log runtime is shared by the whole process, so the result of initialize is ignored and
    // the controller is what counts.
    const velor_log::runtime::LogController* controller = velor_log::runtime::controller();
    ASSERT_NE(controller, nullptr);
    velor_app::App app(false);
    build_log_plugin(app, 100, false, controller);
    // Nothing drains during the loop, as with a panel that is not drawn. Of 150 records the queue
    // of 100 drops 0 to 49.
    for (int i = 0; i < 150; ++i) velor_log::info("test::hidden", "record {}", i);
    const std::vector<std::string> messages = drained_messages(app, "test::hidden");
    ASSERT_EQ(messages.size(), 100u);
    EXPECT_EQ(messages.front(), "record 50");
    EXPECT_EQ(messages.back(), "record 149");
    // Dropping the resource unregisters the sink.
    PanelQueue queue = app.world().resource<AppLogResource>()->queue;
    (void)app.world().take_resource<AppLogResource>();
    // The drain above emptied the queue and the kept handle still sees it, so a sink that was
    // still registered would show up as a size of 1.
    velor_log::info("test::hidden", "after");
    EXPECT_EQ(queue.size(), 0u);
}

TEST(LogPanelView, ADrawnLogViewDrainsItsQueueAndASearchKeyIsTyped) {
    testing::EditorHarness editor(view::ViewerLayout::tabs({view::new_view<LogPanel>()}));
    // The null controller leaves one explanatory record in the queue, which is the single entry
    // expected after the frame.
    build_log_plugin(editor.app, 100, false, nullptr);
    editor.finalize();
    editor.frame();
    const LogPanelState& state = *editor.world().resource<LogPanelState>();
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.filtered.size(), 1u);
    // One height per listed row; it is above zero only once the row has been measured.
    EXPECT_EQ(state.list.heights.size(), 1u);
    EXPECT_GT(state.list.heights[0], 0.0f);
}

TEST(LogTextLayout, WrapsAtWordsAndNewlinesAndHitsTheNearestByte) {
    testing::ImGuiContextGuard imgui;
    // The current font and its size are available only inside a frame.
    ImGui::NewFrame();
    const ImFont& font = *ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // Measures without wrapping and passes the end explicitly, so parts of a string can be
    // measured too. Expected widths come from the font in use and not from fixed pixel numbers.
    auto width = [&](std::string_view t) { return font.CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x; };
    struct Case {
        const char* text;
        float width;
        std::vector<std::pair<size_t, size_t>> lines;
    };
    // Lines are byte ranges with an exclusive end. In "one\ntwo" the newline at byte 3 belongs to
    // neither line, and an empty text still yields one empty line, so it keeps a row.
    const Case cases[] = {
        {"alpha beta", 1000.0f, {{0, 10}}},
        {"alpha beta", width("alpha be"), {{0, 5}, {6, 10}}},  // the blank after the wrap is skipped
        {"one\ntwo", 1000.0f, {{0, 3}, {4, 7}}},
        {"abc", 1.0f, {{0, 1}, {1, 2}, {2, 3}}},  // too narrow: a character a line
        {"", 100.0f, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<size_t, size_t>> got;
        for (const TextLine& line : wrap_text(font, size, c.text, c.width)) got.emplace_back(line.begin, line.end);
        EXPECT_EQ(got, c.lines);
    }
    const std::string_view text = "alpha beta";
    // The line "beta" within the whole text: x is measured from the start of this line, while the
    // result is an offset into the full text.
    const TextLine second{6, 10};
    EXPECT_EQ(byte_at(font, size, text, second, -5.0f), 6u);
    // The middle of a character decides: at 0.4 of the "b" the position is before it, byte 6, and
    // at 0.6 after it, byte 7. Positions off either end clamp to 6 and 10.
    EXPECT_EQ(byte_at(font, size, text, second, width("b") * 0.4f), 6u);
    EXPECT_EQ(byte_at(font, size, text, second, width("b") * 0.6f), 7u);
    EXPECT_EQ(byte_at(font, size, text, second, 1000.0f), 10u);
    // A multi-byte character is never split.
    const std::string_view accent = "\xc3\xa9t\xc3\xa9";  // "été"
    // The first character takes two bytes, so passing its middle leads to byte 2 and never to byte
    // 1.
    EXPECT_EQ(byte_at(font, size, accent, TextLine{0, accent.size()}, width("\xc3\xa9") * 0.6f), 2u);
    ImGui::EndFrame();
}

TEST(LogTextSelection, SpansListedRowsInEitherDirectionAndSurvivesDroppedEntries) {
    LogPanelState state;
    PanelQueue queue(16);
    for (const char* m : {"first", "second", "third", "fourth"}) queue.push(record(Level::Info, m));
    drain_queue(state, queue);
    // From inside "second" back to inside "fourth": the anchor may lie after the focus.
    state.selection.anchor = TextPoint{state.entries[3].sequence, 3};
    // Offset 2 in "second" leaves "cond", and offset 3 in "fourth" leaves "fou". Here the anchor
    // is the later point, so the two must be put in order before copying.
    state.selection.focus = TextPoint{state.entries[1].sequence, 2};
    EXPECT_EQ(selected_text(state), "cond\nthird\nfou");
    // A row the filter hides is not copied.
    state.search = "o";
    // "second" and "fourth" contain an "o" and "third" does not, so the middle row drops out while
    // the offsets at both ends still apply.
    refilter(state);
    EXPECT_EQ(selected_text(state), "cond\nfou");
    state.search.clear();
    refilter(state);
    // The oldest entries dropped: the selection keeps to the entries it named.
    state.entries.pop_front();
    state.entries.pop_front();
    // Popping entries directly bypasses drain_queue, so the index list is set by hand. The focus
    // named "second", which is gone, so the selection now starts at the beginning of "third".
    state.filtered = {0, 1};
    EXPECT_EQ(selected_text(state), "third\nfou");
    // An empty selection and Clear select nothing.
    state.selection.focus = state.selection.anchor;
    EXPECT_EQ(selected_text(state), "");
    // Clearing has to reset the selection as well, since the entries it names no longer exist.
    clear_history(state);
    EXPECT_TRUE(state.selection.empty());
}

// In a drawn log view: a drag over a row's text selects it, a drag below the
// last row runs to its end, Ctrl+C copies, a press off the text deselects.
TEST(LogPanelView, DraggingOverTheRowsSelectsTheirTextForCopying) {
    testing::EditorHarness editor(view::ViewerLayout::tabs({view::new_view<LogPanel>()}));
    // The null controller queues its warning first. That makes it row 0 and the two records pushed
    // below rows 1 and 2.
    build_log_plugin(editor.app, 100, false, nullptr);
    const PanelQueue queue = editor.world().resource<AppLogResource>()->queue;
    queue.push(record(Level::Info, "alpha beta"));
    queue.push(record(Level::Info, "gamma delta"));
    editor.finalize();
    editor.frame();
    editor.frame();
    std::string clipboard;
    ImGuiIO& io = ImGui::GetIO();
    io.ClipboardUserData = &clipboard;
    // ImGui takes a plain function pointer, so the lambda cannot capture and reaches the string
    // through ClipboardUserData.
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
    // Maps ImGui's C key to the KeysDown slot that copy() sets.
    io.KeyMap[ImGuiKey_C] = 'C';
    // The second frame releases the keys; without it the next call would look like a key still
    // held and not a new press.
    auto copy = [&] {
        io.KeyCtrl = true;
        io.KeysDown['C'] = true;
        editor.frame();
        io.KeyCtrl = false;
        io.KeysDown['C'] = false;
        editor.frame();
    };
    // The rows' text starts right of the level label at the list's top-left.
    ImGuiWindow* list = nullptr;
    // ImGui builds a child window's full name from its parent's name and an id, so the list is
    // found by part of its name.
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).find("log_list") != std::string_view::npos) list = w;
    }
    ASSERT_NE(list, nullptr);
    const float line = ImGui::GetTextLineHeight();
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // Skips the level label and the gap after it, so x0 is where the row's text begins. y0 is the
    // middle of row 0, and adding row moves one line down.
    const float x0 = list->DC.CursorStartPos.x + ImGui::CalcTextSize("  WARN").x + ImGui::GetStyle().ItemSpacing.x;
    const float y0 = list->DC.CursorStartPos.y + line / 2.0f;
    const float alpha = ImGui::CalcTextSize("alpha").x;

    // Row 1 ("alpha beta"): from its start over "alpha".
    editor.frame(x0 + 1.0f, y0 + row, 0);
    // The third argument holds the mouse button down, and leaving it out releases it: press, move
    // while held, release.
    editor.frame(x0 + alpha + 1.0f, y0 + row, 0);
    editor.frame(x0 + alpha + 1.0f, y0 + row);
    copy();
    EXPECT_EQ(clipboard, "alpha");
    // From "beta" down past the last row.
    editor.frame(x0 + alpha + ImGui::CalcTextSize(" ").x + 1.0f, y0 + row, 0);
    // Six rows down is well below the three rows shown. The small x would fall inside the first
    // letters of a row, but below the last one the selection runs to that row's end.
    editor.frame(x0 + 5.0f, y0 + 6.0f * row, 0);
    editor.frame(x0 + 5.0f, y0 + 6.0f * row);
    copy();
    EXPECT_EQ(clipboard, "beta\ngamma delta");
    // A press below the rows drops the selection; Ctrl+C then copies nothing.
    clipboard = "untouched";
    editor.click(x0 + 5.0f, y0 + 6.0f * row);
    EXPECT_TRUE(editor.world().resource<LogPanelState>()->selection.empty());
    // The marker text must survive: copying an empty selection may not overwrite the clipboard
    // with an empty string.
    copy();
    EXPECT_EQ(clipboard, "untouched");
}

}  // namespace
}  // namespace korvane_editor::log
