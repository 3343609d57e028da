#pragma once
// What the element rules share: a failure ends the validation at once and is
// caught at its entry (validate.cpp).

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "velor_utils/format.hpp"

namespace vazo_vivaru::model::rule {

// An empty name or reference, the key named without its '@'.
inline constexpr const char kShouldNotBeEmpty[] = "{} should not be empty {}";

struct Failure {
    error::ParseError error;
};

template <class... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
    throw Failure{error::ParseError::validation(fmt::format(format, std::forward<Args>(args)...))};
}

[[noreturn]] inline void fail_with(error::ParseError error) { throw Failure{std::move(error)}; }

// Some("name") / None.
using velor_utils::format::debug_name;

inline std::string info_text(const SourceInfo& info) { return display(info); }

// An element's name in debug form, formatted only when a message needs it.
struct DebugName {
    const std::optional<std::string>& name;
};

}  // namespace vazo_vivaru::model::rule

// Positions and names go into messages as they are formatted, so that a valid
// element costs no text.
template <>
struct fmt::formatter<vazo_vivaru::SourceInfo> : fmt::formatter<std::string_view> {
    auto format(const vazo_vivaru::SourceInfo& info, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(vazo_vivaru::display(info), context);
    }
};

template <>
struct fmt::formatter<vazo_vivaru::model::rule::DebugName> : fmt::formatter<std::string_view> {
    auto format(const vazo_vivaru::model::rule::DebugName& name, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(vazo_vivaru::model::rule::debug_name(name.name), context);
    }
};
