#pragma once
// The compile progress sink: an optional callable that receives one event at a
// time. A sink that throws never stops a compilation.

#include <functional>
#include <optional>
#include <string_view>

namespace velorin_hl::compile::progress {

inline constexpr std::string_view kLogTarget = "velorin_hl::compile::progress";
inline constexpr std::string_view kSinkFailed =
    "compile progress sink panicked while reporting progress; ignoring the event";

struct CompileProgress {
    std::string_view stage;  // "compile" or "coacd"
    float value = 0.0f;      // fraction done, 0 to 1
};

using ProgressReporter = std::optional<std::function<void(const CompileProgress&)>>;

// Hands the event to the sink if one is set; a throwing sink is logged and ignored.
void send_progress(ProgressReporter& reporter, const CompileProgress& event);

}  // namespace velorin_hl::compile::progress
