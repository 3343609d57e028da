#pragma once
// Environment values are only used when they are valid UTF-8 text; every
// library reads its variables through environment_text.

#include <cstdlib>
#include <optional>
#include <string_view>

namespace velor_log {

bool is_valid_utf8(std::string_view text);

// The variable's value, or none when it is unset or not valid UTF-8.
std::optional<std::string_view> environment_text(const char* name);

}  // namespace velor_log
