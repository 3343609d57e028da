/*
 * Turns one piece of filter text into a Directive: either a bare level, or a target and a
 * bracketed span part, at least one of them present, with an optional level after '='. The parser
 * tries the bare level first, then works from left to right, cutting each part it has read off
 * `rest` and returning an error text at the first part that does not fit. The severity comparison
 * that filters use is here too, and it relies on Level and LevelFilter sharing one numbering.
 */
#include "velor_log/filter/directive.hpp"

#include <array>
#include <cctype>

namespace velor_log::filter {
namespace {

constexpr std::string_view kEmptyDirective = "empty filter directive";
constexpr std::string_view kInvalidLevel =
    "invalid level {:?} in filter directive {:?}: expected one of \"trace\", \"debug\", \"info\", \"warn\", "
    "\"error\" or \"off\"";
constexpr std::string_view kInvalidTarget = "invalid character {:?} in the target of filter directive {:?}";
constexpr std::string_view kMissingTarget = "filter directive {:?} names no target";
constexpr std::string_view kUnclosedSpan = "unclosed span part in filter directive {:?}";
constexpr std::string_view kTextAfterSpan = "expected '=' after the span part of filter directive {:?}";

struct LevelName {
    std::string_view text;
    LevelFilter level;
};
constexpr std::array<LevelName, 6> kLevelNames{{
    {"trace", LevelFilter::Trace},
    {"debug", LevelFilter::Debug},
    {"info", LevelFilter::Info},
    {"warn", LevelFilter::Warn},
    {"error", LevelFilter::Error},
    {"off", LevelFilter::Off},
}};

// Only `a` is folded, so `b` must already be lower case, as the names in the table are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

std::optional<LevelFilter> parse_level(std::string_view text) {
    for (const LevelName& name : kLevelNames) {
        if (equals_ignoring_case(text, name.text)) return name.level;
    }
    return std::nullopt;
}

bool is_target_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

}  // namespace

LevelFilter level_filter(Level level) { return static_cast<LevelFilter>(level); }

// A higher number is more severe: under an Info filter, Warn (3) passes and Debug (1) does not.
bool passes(Level level, LevelFilter filter) { return static_cast<uint8_t>(level) >= static_cast<uint8_t>(filter); }

tl::expected<Directive, std::string> parse_directive(std::string_view text) {
    const std::string_view directive = trim(text);
    if (directive.empty()) return tl::make_unexpected(std::string(kEmptyDirective));
    // A lone level name is read as a level, never as a target. Its empty target is a prefix of
    // every event target, so "warn" acts as the default for events that no longer target matches.
    if (const auto level = parse_level(directive)) return Directive{"", std::nullopt, *level};

    Directive parsed;
    std::string_view rest = directive;
    size_t target_end = 0;
    while (target_end < rest.size() && rest[target_end] != '[' && rest[target_end] != '=') {
        if (!is_target_char(rest[target_end])) {
            return tl::make_unexpected(fmt::format(kInvalidTarget, rest[target_end], directive));
        }
        ++target_end;
    }
    parsed.target = std::string(rest.substr(0, target_end));
    rest.remove_prefix(target_end);

    if (!rest.empty() && rest.front() == '[') {
        // "[name{fields}]": the field list may hold any character but '}'.
        size_t close = 1;
        while (close < rest.size() && rest[close] != ']' && rest[close] != '{') ++close;
        if (close < rest.size() && rest[close] == '{') {
            // Jumping straight to the brace lets a ']' inside the field list pass without ending
            // the span part.
            close = rest.find('}', close);
            // FilterConfig::from_environment cuts at commas and retries a failed piece with more
            // text, so a span cut in the middle has to be an error here.
            if (close == std::string_view::npos) return tl::make_unexpected(fmt::format(kUnclosedSpan, directive));
            ++close;
        }
        if (close >= rest.size() || rest[close] != ']') {
            return tl::make_unexpected(fmt::format(kUnclosedSpan, directive));
        }
        // For "app[req{id=7}]=debug", `rest` starts at the bracket and `close` is 10, so the span
        // is the nine characters "req{id=7}" and "=debug" remains.
        parsed.span = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
    }
    // A span part alone is enough, but "=info" has neither target nor span and is refused.
    if (parsed.target.empty() && !parsed.span) return tl::make_unexpected(fmt::format(kMissingTarget, directive));

    if (rest.empty()) return parsed;  // a bare target: every level
    if (rest.front() != '=') return tl::make_unexpected(fmt::format(kTextAfterSpan, directive));
    // Only the outer ends of the directive were trimmed, so a space after '=' makes the level
    // invalid.
    const std::string_view level_text = rest.substr(1);
    const auto level = parse_level(level_text);
    if (!level) return tl::make_unexpected(fmt::format(kInvalidLevel, level_text, directive));
    parsed.level = *level;
    return parsed;
}

}  // namespace velor_log::filter
