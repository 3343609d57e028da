/*
 * Turns events into records that own their text, so that a sink may keep them. from_event passes
 * the message and the fields through a RecordVisitor, then takes the target and source location
 * from the forwarded record if there is one, otherwise from the event. The synthetic functions
 * build a record without an event and set no location.
 */
#include "velor_log/sink/record.hpp"

#include <array>
#include <chrono>

namespace velor_log::sink {
namespace {

constexpr std::string_view kMessageField = "message";
// Fields with these names are left out of the rendered text.
constexpr std::array<std::string_view, 4> kBridgeFields = {"log.target", "log.module_path", "log.file", "log.line"};
constexpr std::string_view kFieldSeparator = " = ";

std::optional<std::string> present(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<uint32_t> present(uint32_t line) {
    if (line == 0) return std::nullopt;
    return line;
}

}  // namespace

Timestamp Timestamp::now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // floor rounds towards minus infinity, so the remainder is never negative and fits the
    // unsigned field: 0.25 s before the epoch becomes -1 s and 750000000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return Timestamp{seconds.count(), static_cast<uint32_t>(nanoseconds.count())};
}

void RecordVisitor::record_field(const Field& field) {
    if (field.name == kMessageField) {
        // Appended without a separator to what record_message has stored, so the message must be
        // recorded first to stand in front.
        message_ += field.value;
        return;
    }
    for (std::string_view bridge_field : kBridgeFields) {
        if (field.name == bridge_field) return;
    }
    // A space goes only between fields: count = 3 label = "x".
    if (!fields_.empty()) fields_ += ' ';
    fields_ += field.name;
    fields_ += kFieldSeparator;
    fields_ += field.value;
}

LogRecord LogRecord::from_event(const Event& event) {
    RecordVisitor visitor;
    visitor.record_message(event.message);
    for (const Field& field : event.fields) visitor.record_field(field);

    LogRecord record;
    record.level = event.level;
    record.name = std::string(event.name);
    record.message = std::move(visitor.message());
    record.fields = std::move(visitor.fields());
    // A forwarded record carries the place of the original call, so all four values come from it
    // and none from the event.
    if (const ForwardedRecord* forwarded = event.forwarded) {
        record.target = std::string(forwarded->target);
        record.module_path = present(forwarded->module_path);
        record.file = present(forwarded->file);
        record.line = present(forwarded->line);
    } else {
        record.target = std::string(event.target);
        record.module_path = present(event.module_path);
        record.file = present(event.file);
        record.line = present(event.line);
    }
    // The time is that of the conversion, not of the call that logged.
    record.timestamp = Timestamp::now();
    return record;
}

LogRecord LogRecord::synthetic(Level level, std::string_view target, std::string_view message) {
    return synthetic_owned(level, target, std::string(message));
}

LogRecord LogRecord::synthetic_owned(Level level, std::string_view target, std::string message) {
    LogRecord record;
    record.level = level;
    record.target = std::string(target);
    record.name = std::string(kSyntheticName);
    record.message = std::move(message);
    record.timestamp = Timestamp::now();
    return record;
}

}  // namespace velor_log::sink
