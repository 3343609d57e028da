#include "velor_log/config.hpp"

#include <string>

#include <fmt/format.h>

#include "velor_log/environment.hpp"

namespace velor_log::config {
namespace {

// "velor-log ignored invalid " + variable + " directives: " + parse error
constexpr std::string_view kIgnoredDirectives = "velor-log ignored invalid {} directives: {}\n";

}  // namespace

FilterConfig FilterConfig::from_environment() {
    const std::string variable(kFilterVariable);
    const std::optional<std::string_view> value = environment_text(variable.c_str());
    FilterConfig config;
    if (!value || value->empty()) return config;

    // A piece that fails to parse is retried together with the text up to the
    // next comma, so that a span part holding commas is read whole.
    const std::string_view text = *value;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', comma + 1)) {
        const std::string_view piece = text.substr(start, comma - start);
        if (piece.empty()) {
            start = comma + 1;
            continue;
        }
        if (auto directive = filter::parse_directive(piece)) {
            config.directives.push_back(std::move(*directive));
            start = comma + 1;
        }
    }
    const std::string_view rest = text.substr(start);
    if (rest.empty()) return config;
    auto last = filter::parse_directive(rest);
    if (!last) {
        fmt::print(stderr, kIgnoredDirectives, kFilterVariable, last.error());
        return FilterConfig{};
    }
    config.directives.push_back(std::move(*last));
    return config;
}

}  // namespace velor_log::config
