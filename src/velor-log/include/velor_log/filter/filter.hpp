#pragma once
// The process log filter: one directive per target (with its span part); an
// event is judged by the most specific directive whose target is a prefix of
// the event's target, and the bare level judges the rest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velor_log/filter/directive.hpp"

namespace velor_log::config {
struct FilterConfig;
}

namespace velor_log::filter {

// The levels this build's own dependencies log too loudly at: the graphics
// back end and the shader translator. Parsed when a filter is built.
inline constexpr std::string_view kBuiltinDirectives = "vulkan=error,glslang=warn,";

class Filter {
public:
    // Adds a directive; one with the same target and span part is replaced.
    void add(Directive directive);

    bool enabled(Level level, std::string_view target) const;

    // The most verbose level that any event can pass at.
    std::optional<Level> max_level() const;

    // Most specific first: static directives by falling target length, then
    // the dynamic ones.
    const std::vector<Directive>& directives() const { return directives_; }

private:
    std::vector<Directive> directives_;
};

tl::expected<Filter, std::string> build_filter(const config::FilterConfig& config, Level base_level);

namespace detail {
// build_filter with another built-in list, so that its failure can be shown.
tl::expected<Filter, std::string> build_filter_with(const config::FilterConfig& config, Level base_level,
                                                    std::string_view builtin_directives);
}  // namespace detail

}  // namespace velor_log::filter
