/*
 * Pins down how field values turn into text and how a log event becomes a LogRecord. field()
 * renders a value to a string at once; LogRecord::from_event later joins the name and value pairs
 * into one line and copies or replaces the event's metadata. The conversion tests build an Event
 * by hand and compare the record's members, while the last test skips the event and makes records
 * straight from a level, target and message.
 */
#include "velor_log/sink/record.hpp"

#include <array>

#include <gtest/gtest.h>

namespace velor_log::sink {
namespace {

TEST(Field, DebugForms) {
    EXPECT_EQ(field("n", 3).value, "3");
    EXPECT_EQ(field("n", -7L).value, "-7");
    EXPECT_EQ(field("ok", true).value, "true");
    EXPECT_EQ(field("mass", 1.0f).value, "1.0");
    EXPECT_EQ(field("mass", 0.5f).value, "0.5");
    // Digits are the shortest that give back the float: widened to double first, 1e-7f would print
    // as 1.0000000116860974e-7.
    EXPECT_EQ(field("tiny", 1e-7f).value, "1e-7");
    EXPECT_EQ(field("huge", 1e16).value, "1e16");
    EXPECT_EQ(field("label", "x").value, "\"x\"");
    EXPECT_EQ(field("label", std::string("a\"b\n")).value, "\"a\\\"b\\n\"");
}

TEST(LogRecord, FromEventRendersMessageAndFields) {
    const std::array fields{field("count", 3), field("label", "x")};
    const Event event{Level::Warn, "velorin_core::graph", "event graph.cpp:12", "stage skipped",
                      fields,      "velorin_core::graph", "graph.cpp",          12};
    const Timestamp before = Timestamp::now();
    const LogRecord record = LogRecord::from_event(event);
    EXPECT_EQ(record.level, Level::Warn);
    EXPECT_EQ(record.target, "velorin_core::graph");
    EXPECT_EQ(record.name, "event graph.cpp:12");
    EXPECT_EQ(record.message, "stage skipped");
    EXPECT_EQ(record.fields, "count = 3 label = \"x\"");
    EXPECT_EQ(record.module_path, "velorin_core::graph");
    EXPECT_EQ(record.file, "graph.cpp");
    EXPECT_EQ(record.line, 12u);
    // Only the seconds are compared with the earlier reading, since nanoseconds start again with
    // each second: 5 s 999999999 ns can be followed by 6 s 0 ns.
    EXPECT_GE(record.timestamp.seconds, before.seconds);
    EXPECT_LT(record.timestamp.nanoseconds, 1'000'000'000u);
}

TEST(LogRecord, MessageFieldGoesToTheMessage) {
    // Built directly, not with field(), which would put quotes around the text and so into the
    // message.
    const std::array fields{Field{"message", "from a field"}};
    const LogRecord record = LogRecord::from_event(Event{Level::Info, "t", "t", "", fields, "", "", 0});
    EXPECT_EQ(record.message, "from a field");
    EXPECT_EQ(record.fields, "");
    EXPECT_EQ(record.module_path, std::nullopt);
    EXPECT_EQ(record.file, std::nullopt);
    EXPECT_EQ(record.line, std::nullopt);
}

TEST(LogRecord, ForwardedRecordKeepsItsMetadataAndDropsBridgeFields) {
    const ForwardedRecord forwarded{"coacd", "coacd::preprocess", "preprocess.cpp", 88};
    // The log.* fields repeat what forwarded holds, so they are left out of the text and only
    // parts remains.
    const std::array fields{field("log.target", "coacd"), field("log.module_path", "coacd::preprocess"),
                            field("log.file", "preprocess.cpp"), Field{"log.line", "88"}, field("parts", 4)};
    const Event event{Level::Info, "log", "log event", "decomposed", fields, {}, {}, 0, &forwarded};
    const LogRecord record = LogRecord::from_event(event);
    EXPECT_EQ(record.target, "coacd");
    EXPECT_EQ(record.module_path, "coacd::preprocess");
    EXPECT_EQ(record.file, "preprocess.cpp");
    EXPECT_EQ(record.line, 88u);
    EXPECT_EQ(record.fields, "parts = 4");
    EXPECT_EQ(record.message, "decomposed");
}

TEST(LogRecord, SyntheticForms) {
    std::string owned = "owned text";
    const LogRecord borrowed = LogRecord::synthetic(Level::Info, "korvane_editor::log", "log file opened");
    const LogRecord moved = LogRecord::synthetic_owned(Level::Error, "korvane_editor::log", std::move(owned));
    for (const LogRecord* record : {&borrowed, &moved}) {
        EXPECT_EQ(record->target, "korvane_editor::log");
        EXPECT_EQ(record->name, "velor.synthetic");
        EXPECT_EQ(record->fields, "");
        EXPECT_EQ(record->module_path, std::nullopt);
        EXPECT_EQ(record->file, std::nullopt);
        EXPECT_EQ(record->line, std::nullopt);
        EXPECT_GT(record->timestamp.seconds, 0);
    }
    EXPECT_EQ(borrowed.message, "log file opened");
    EXPECT_EQ(moved.level, Level::Error);
    EXPECT_EQ(moved.message, "owned text");
}

}  // namespace
}  // namespace velor_log::sink
