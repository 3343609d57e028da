/*
 * Holds directives in an order where the first static match is the most specific one, and builds a
 * filter from three sources: the base level, the built-in directives, then the configured ones.
 * Because adding a directive replaces one with the same key, a later source overrides an earlier
 * one.
 */
#include "velor_log/filter/filter.hpp"

#include <algorithm>

#include "velor_log/config.hpp"

namespace velor_log::filter {
namespace {

constexpr std::string_view kInvalidBaseLevel = "invalid base log level: {}";
constexpr std::string_view kInvalidBuiltin = "invalid built-in logging directive {:?}: {}";

// Static directives first, longer (more specific) targets before shorter ones;
// dynamic directives last.
bool more_specific(const Directive& a, const Directive& b) {
    if (a.is_dynamic() != b.is_dynamic()) return !a.is_dynamic();
    return a.target.size() > b.target.size();
}

}  // namespace

void Filter::add(Directive directive) {
    const auto same = std::find_if(directives_.begin(), directives_.end(),
                                   [&](const Directive& existing) { return existing.same_key(directive); });
    if (same != directives_.end()) directives_.erase(same);
    // Targets of equal length keep their insertion order. That cannot change a verdict, since two
    // different targets of one length are never both prefixes of the same event target.
    const auto position = std::upper_bound(directives_.begin(), directives_.end(), directive, more_specific);
    directives_.insert(position, std::move(directive));
}

bool Filter::enabled(Level level, std::string_view target) const {
    // The facade has no spans, so dynamic directives match no event.
    for (const Directive& directive : directives_) {
        if (directive.is_dynamic()) break;
        // The first match decides even when it rejects: with "info" and "net=error", a Warn event
        // from "net::tcp" is dropped although the base level would accept it. The prefix is
        // compared as plain text, so "net" also matches "network".
        if (target.starts_with(directive.target)) return passes(level, directive.level);
    }
    return false;
}

// Gives the lowest level that some static directive lets through: "warn" with "net=debug" yields
// Debug. It is only a bound, as an event at that level may still be rejected for its target.
std::optional<Level> Filter::max_level() const {
    auto most_verbose = LevelFilter::Off;
    for (const Directive& directive : directives_) {
        if (!directive.is_dynamic()) most_verbose = std::min(most_verbose, directive.level);
    }
    if (most_verbose == LevelFilter::Off) return std::nullopt;
    return static_cast<Level>(most_verbose);
}

tl::expected<Filter, std::string> build_filter(const config::FilterConfig& config, Level base_level) {
    return detail::build_filter_with(config, base_level, kBuiltinDirectives);
}

namespace detail {

tl::expected<Filter, std::string> build_filter_with(const config::FilterConfig& config, Level base_level,
                                                    std::string_view builtin_directives) {
    Filter filter;
    // The level's upper-case name parses as a bare level, giving a directive with an empty target
    // that matches every event.
    auto base = parse_directive(level_text(base_level));
    if (!base) return tl::make_unexpected(fmt::format(kInvalidBaseLevel, base.error()));
    filter.add(std::move(*base));

    std::vector<Directive> builtins;
    size_t start = 0;
    while (start <= builtin_directives.size()) {
        size_t comma = builtin_directives.find(',', start);
        if (comma == std::string_view::npos) comma = builtin_directives.size();
        const std::string_view piece = builtin_directives.substr(start, comma - start);
        // After the last piece this moves `start` past the size, which ends the loop: for "a,b" it
        // goes 0, 2, 4.
        start = comma + 1;
        if (piece.empty()) continue;
        auto directive = parse_directive(piece);
        if (!directive) return tl::make_unexpected(fmt::format(kInvalidBuiltin, piece, directive.error()));
        builtins.push_back(std::move(*directive));
    }
    for (Directive& directive : builtins) filter.add(std::move(directive));
    // Added last so that a configured directive replaces a built-in or base one with the same key.
    for (const Directive& directive : config.directives) filter.add(directive);
    return filter;
}

}  // namespace detail

}  // namespace velor_log::filter
