#pragma once
// The structured logging facade every component logs through: an event has a
// level, a target (the emitting component's module path), a message and named
// fields. Whether an event is enabled, and where it goes, is decided by the
// process pipeline that velor_log::runtime::initialize installs; before that,
// events go nowhere.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velor_log {

enum class Level : uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_text(Level level);  // "TRACE" ... "ERROR"

// A named field, its value already rendered in debug form.
struct Field {
    std::string_view name;
    std::string value;
};

struct Event {
    Level level;
    std::string_view target;
    std::string_view name;  // the source location for events emitted in code
    std::string_view message;
    std::span<const Field> fields;
    std::string_view module_path;
    std::string_view file;
    uint32_t line = 0;
};

// True when an event of this level and target would pass the process filter.
bool enabled(Level level, std::string_view target);

// Hands an event to the process pipeline (filter, live sinks, standard error).
void dispatch(const Event& event);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level, target)) return;
    const std::string message = fmt::format(format, std::forward<Args>(args)...);
    dispatch(Event{level, target, target, message, {}, target, {}, 0});
}

template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Trace, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Error, target, format, std::forward<Args>(args)...);
}

}  // namespace velor_log
