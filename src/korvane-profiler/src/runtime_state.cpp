/*
 * Turns the text of one environment variable into an on/off switch and reports the outcome on
 * stderr. PROFILER() keeps the first result in a function static, so later changes to the variable
 * do not reach it, while direct calls to the other two functions evaluate and print anew each
 * time.
 */
#include "korvane_profiler/runtime_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velor_log/environment.hpp"

namespace korvane_profiler::runtime_state {

ProfilerState initialize(std::optional<std::string_view> value) {
    ProfilerState state;
    if (value) {
        std::string lower(*value);
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which bytes above 0x7F become where char is signed.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "true" || lower == "1" || lower == "yes" || lower == "on") {
            state.enabled = true;
        } else if (lower != "false" && lower != "0" && lower != "no" && lower != "off") {
            // Nothing is trimmed, so " true" ends up here. The message quotes the value as given,
            // not the lowered copy, and the state stays disabled.
            fmt::print(stderr, "{}\n", fmt::format(kInvalidValueWarning, *value));
        }
    }
    fmt::print(stderr, "{}\n", fmt::format(kInitializedLine, state.enabled ? "enabled" : "disabled"));
    return state;
}

ProfilerState from_environment() {
    // Unset or not valid UTF-8: disabled, without a warning.
    return initialize(velor_log::environment_text(kEnvironmentVariable.data()));
}

const ProfilerState& PROFILER() {
    static const ProfilerState state = from_environment();
    return state;
}

}  // namespace korvane_profiler::runtime_state
