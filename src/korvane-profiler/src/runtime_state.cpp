#include "korvane_profiler/runtime_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvane_profiler::runtime_state {

ProfilerState initialize(std::optional<std::string_view> value) {
    ProfilerState state;
    if (value) {
        std::string lower(*value);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "true" || lower == "1" || lower == "yes" || lower == "on") {
            state.enabled = true;
        } else if (lower != "false" && lower != "0" && lower != "no" && lower != "off") {
            fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(kInvalidValueWarning), *value));
        }
    }
    fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(kInitializedLine), state.enabled ? "enabled" : "disabled"));
    return state;
}

const ProfilerState& PROFILER() {
    static const ProfilerState state = [] {
        const char* value = std::getenv(kEnvironmentVariable.data());
        return initialize(value == nullptr ? std::nullopt : std::optional<std::string_view>(value));
    }();
    return state;
}

}  // namespace korvane_profiler::runtime_state
