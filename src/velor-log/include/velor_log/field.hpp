#pragma once
// Named event fields. A field's value is rendered in its debug form when the
// field is made: integers and booleans as written, floats always with a
// fractional part or an exponent ("1.0", "1e-7"), text in double quotes with
// escapes ("\"a\\nb\""), anything else formattable by fmt as fmt formats it.

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace velor_log {

struct Field {
    std::string_view name;
    std::string value;
};

std::string debug_text(double value);
std::string debug_text(float value);
std::string debug_text(std::string_view text);  // quoted, escaped

template <class Value>
Field field(std::string_view name, const Value& value) {
    using Plain = std::remove_cvref_t<Value>;
    if constexpr (std::is_same_v<Plain, bool>) {
        return Field{name, value ? "true" : "false"};
    } else if constexpr (std::is_floating_point_v<Plain>) {
        return Field{name, debug_text(value)};
    } else if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
        return Field{name, debug_text(std::string_view(value))};
    } else {
        return Field{name, fmt::format("{}", value)};
    }
}

}  // namespace velor_log
