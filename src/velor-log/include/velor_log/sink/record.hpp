#pragma once
// A self-contained copy of one log event, as live sinks receive it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velor_log/log.hpp"

namespace velor_log::sink {

inline constexpr std::string_view kSyntheticName = "velor.synthetic";

// Wall-clock time since the Unix epoch.
struct Timestamp {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;

    static Timestamp now();
    bool operator==(const Timestamp&) const = default;
};

struct LogRecord {
    Level level = Level::Info;
    std::string target;
    std::string name;     // the source location, or kSyntheticName
    std::string message;  // empty when the event has none
    std::string fields;   // `name = value` pairs separated by one space
    std::optional<std::string> module_path;
    std::optional<std::string> file;
    std::optional<uint32_t> line;
    Timestamp timestamp;

    static LogRecord from_event(const Event& event);

    // A record for a line that does not come from an event.
    static LogRecord synthetic(Level level, std::string_view target, std::string_view message);
    static LogRecord synthetic_owned(Level level, std::string_view target, std::string message);
};

// Collects an event's message and its other fields as text. The record-facade
// bridge's own fields are left out: the record's metadata carries them.
class RecordVisitor {
public:
    void record_message(std::string_view message) { message_ += message; }
    void record_field(const Field& field);

    std::string& message() { return message_; }
    std::string& fields() { return fields_; }

private:
    std::string message_;
    std::string fields_;
};

}  // namespace velor_log::sink
