#pragma once
// The profiler switch, read once per process from KORVANE_PROFILER.

#include <optional>
#include <string_view>

namespace korvane_profiler::runtime_state {

inline constexpr std::string_view kEnvironmentVariable = "KORVANE_PROFILER";
inline constexpr std::string_view kInvalidValueWarning =
    "Warning: Invalid KORVANE_PROFILER value '{}'. Expected: true/false, 1/0, yes/no, on/off. Profiler disabled by "
    "default.";
inline constexpr std::string_view kInitializedLine = "Korvane profiler initialized: {}";

struct ProfilerState {
    bool enabled = false;
};

// The process-wide state, initialised on first access (concurrent first
// accessors wait); afterwards only read.
const ProfilerState& PROFILER();

// One initialisation from a variable's value (absent: unset or not text):
// writes the warning for an invalid value and the initialised line to stderr.
ProfilerState initialize(std::optional<std::string_view> value);

// initialize() from the variable as it is now; PROFILER() calls it once.
ProfilerState from_environment();

}  // namespace korvane_profiler::runtime_state
