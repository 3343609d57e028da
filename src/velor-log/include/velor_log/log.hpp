#pragma once
// The structured logging facade every component logs through: an event has a
// level, a target (the emitting component's module path), a message and named
// fields. Whether an event is enabled, and where it goes, is decided by the
// process dispatcher (dispatcher.hpp), which velor_log::runtime::initialize
// installs; before that, events go nowhere.
//
//   velor_log::warn(kTarget, "failed to bind worker {} to CPU core {}", slot, core);
//   velor_log::info(kTarget, {velor_log::field("count", 3)}, "loaded {}", name);

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "velor_log/field.hpp"

namespace velor_log {

enum class Level : uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_text(Level level);  // "TRACE" ... "ERROR"

// The metadata of a record that came through the record-facade bridge
// (bridge.hpp): the event's own metadata is the bridge's, these are the
// forwarded record's. Empty text and line 0 mean absent.
struct ForwardedRecord {
    std::string_view target;
    std::string_view module_path;
    std::string_view file;
    uint32_t line = 0;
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
    const ForwardedRecord* forwarded = nullptr;

    // The target that filters and sinks judge the event by.
    std::string_view normalized_target() const { return forwarded ? forwarded->target : target; }
};

// True when an event of this level and target would pass the process filter.
// Costs one relaxed atomic load for levels below every directive.
bool enabled(Level level, std::string_view target);

// Hands an event to the process pipeline (filter, live sinks, standard error).
void dispatch(const Event& event);

// Where a logging call is written. Our own rather than std::source_location,
// which libstdc++ 12 hides from clang 14 (the fuzz builds): both compilers
// fill the builtins in at the call site, as default arguments.
struct SourceLocation {
    const char* file = "";
    uint32_t line = 0;

    static constexpr SourceLocation current(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE()) {
        return SourceLocation{file, line};
    }
};

// A format string that also captures where the logging call is written.
template <class... Args>
struct LocatedFormat {
    fmt::format_string<Args...> format;
    SourceLocation location;

    template <class Text>
    requires std::is_convertible_v<const Text&, std::string_view>
    consteval LocatedFormat(const Text& text, SourceLocation at = SourceLocation::current())
        : format(text), location(at) {}

    // A format string known only at run time: fmt::runtime(text).
    LocatedFormat(fmt::basic_runtime<char> text, SourceLocation at = SourceLocation::current())
        : format(text), location(at) {}
};

template <class... Args>
using located_format = LocatedFormat<std::type_identity_t<Args>...>;

namespace detail {
// Formats the message and hands the event on; out of line so that callers
// inline only the enabled() check.
void emit(Level level, std::string_view target, std::span<const Field> fields, std::string_view message,
          const SourceLocation& location);
}  // namespace detail

template <class... Args>
void log(Level level, std::string_view target, std::initializer_list<Field> fields, located_format<Args...> format,
         Args&&... args) {
    if (!enabled(level, target)) return;
    const std::string message = fmt::format(format.format, std::forward<Args>(args)...);
    detail::emit(level, target, std::span<const Field>(fields.begin(), fields.size()), message, format.location);
}

template <class... Args>
void log(Level level, std::string_view target, located_format<Args...> format, Args&&... args) {
    if (!enabled(level, target)) return;
    const std::string message = fmt::format(format.format, std::forward<Args>(args)...);
    detail::emit(level, target, {}, message, format.location);
}

// trace/debug/info/warn/error(target, [{fields...},] format, args...)
#define VELOR_LOG_LEVEL_HELPER(function, level)                                                                 \
    template <class... Args>                                                                                    \
    void function(std::string_view target, located_format<Args...> format, Args&&... args) {                    \
        log(level, target, std::move(format), std::forward<Args>(args)...);                                     \
    }                                                                                                           \
    template <class... Args>                                                                                    \
    void function(std::string_view target, std::initializer_list<Field> fields, located_format<Args...> format, \
                  Args&&... args) {                                                                             \
        log(level, target, fields, std::move(format), std::forward<Args>(args)...);                             \
    }
VELOR_LOG_LEVEL_HELPER(trace, Level::Trace)
VELOR_LOG_LEVEL_HELPER(debug, Level::Debug)
VELOR_LOG_LEVEL_HELPER(info, Level::Info)
VELOR_LOG_LEVEL_HELPER(warn, Level::Warn)
VELOR_LOG_LEVEL_HELPER(error, Level::Error)
#undef VELOR_LOG_LEVEL_HELPER

}  // namespace velor_log
