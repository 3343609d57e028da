#include <gtest/gtest.h>

#include <string>

#include "korvane_editor/log/panel_queue.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::log {
namespace {

using velor_log::Level;

// The ring itself is tested with velor-utils; here only what the log panel
// adds: its queue refuses a zero capacity and hands records over whole.
TEST(PanelQueue, RefusesAZeroCapacityAndKeepsTheNewestRecords) {
    try {
        PanelQueue queue(0);
        FAIL() << "a zero capacity was accepted";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "capacity must be non-zero");
    }
    const PanelQueue queue(2);
    for (int i = 0; i < 3; ++i) {
        LogRecord record = LogRecord::synthetic(Level::Warn, "test::ring", "record " + std::to_string(i) + " of a few");
        record.module_path = "module of record " + std::to_string(i);
        queue.push(std::move(record));
    }
    EXPECT_EQ(queue.size(), 2u);
    for (int i = 1; i < 3; ++i) {
        const std::optional<LogRecord> record = queue.pop();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->message, "record " + std::to_string(i) + " of a few");
        EXPECT_EQ(record->module_path, "module of record " + std::to_string(i));
        EXPECT_EQ(record->level, Level::Warn);
    }
    EXPECT_FALSE(queue.pop());
}

}  // namespace
}  // namespace korvane_editor::log
