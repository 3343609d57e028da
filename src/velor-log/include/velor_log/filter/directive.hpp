#pragma once
// Filter directives in their text syntax:
//
//   info                          a bare level: the default for every target
//   velorin_core                  a bare target: everything from it
//   velorin_core=debug            a target and its level
//   velorin_core[step{world=1,n=2}]=trace
//                                 a target with a span and field part; the part
//                                 may hold commas
//
// Levels are trace, debug, info, warn, error and off, in any case. A directive
// applies to an event when its target is a prefix of the event's target.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velor_log/log.hpp"

namespace velor_log::filter {

// A level threshold: events at or above it pass; Off passes nothing.
enum class LevelFilter : uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

LevelFilter level_filter(Level level);
bool passes(Level level, LevelFilter filter);

struct Directive {
    std::string target;               // empty for a bare level
    std::optional<std::string> span;  // the text between the square brackets
    LevelFilter level = LevelFilter::Trace;

    // Directives with a span part only judge events inside a matching span.
    bool is_dynamic() const { return span.has_value(); }
    bool same_key(const Directive& other) const { return target == other.target && span == other.span; }
    bool operator==(const Directive&) const = default;
};

// Parses one directive; the error is the parse error's text.
tl::expected<Directive, std::string> parse_directive(std::string_view text);

}  // namespace velor_log::filter
